// The I/O backend of a run and the simulated PC-bus board behind it: the backend is
// chosen before any block touches a port, the board is set up from the model's
// "board" field, stamped with each step's time, and its access log written at the end.
#pragma once

#include <string>

#include "hostsim/model/model.h"

namespace hostsim::sim {

// "sim" or "hw"; the failure text, or empty.
std::string selectBackend(const std::string &which);
// Sets the simulated board up from the model (its defaults where the model says
// nothing); with a port log, every access is kept from now on.
void configureBoard(const model::Model &m, bool portLog);
// The simulation time stamped on the accesses from now on.
void setBoardTime(double seconds);
// The access log, one access a line; the failure text, or empty.
std::string writePortLog(const std::string &path);

}  // namespace hostsim::sim
