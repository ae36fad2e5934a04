// The link's actions on one ExternalSim record: the connect action with its
// right-hand arguments, and the action loop that runs connect, download and close
// in that order.
#pragma once

#include "extlink/link_state.h"
#include "host/extsim.h"
#include "host/hx.h"

namespace extlink {

// Starts the sockets library, reads the target name, verbosity and port from the
// right-hand arguments, connects and runs the handshake. Argument problems end the
// call through plxErrMsgTxt; every other failure returns -1 with its text in
// sim.message. A connect while a connection is open is refused once its arguments
// have passed their checks, and leaves that connection as it is; what a failed
// handshake kept is released, without a CLOSE, before the new connection.
int connectAction(LinkState &link, ExternalSim &sim, int nrhs, const hxArray *prhs[]);

// Runs the requested actions in bit order, stopping before each one if
// sim.status is not 0, and stores each action's result in sim.status.
void runActions(LinkState &link, ExternalSim &sim, int nrhs, const hxArray *prhs[]);

}  // namespace extlink
