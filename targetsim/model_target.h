// tgtsim --model: the target runs the model. It is set up through the plug-ins beside
// the tgtsim program with the host's own code (hostsim/sim, hostsim/tuning), so that
// it proves exactly the checksum veltrane computes, and run by the host's runner,
// paced to the wall clock, from t = 0 until --stop or a stop signal. The connection
// is served on a thread of its own; a download reaches the model only through the
// runner's change queue, between two steps.
#pragma once

#include <cstdio>

#include "targetsim/options.h"

namespace tgtsim {

// Runs the model of options.model, serving the external-mode connection meanwhile;
// the message log goes to `log`. Returns the exit status: 0 when the run went to its
// stop time or was stopped by SIGINT or SIGTERM, 1 when the model could not be used,
// a block failed or an output could not be written.
int runModel(Options &options, std::FILE *log);

}  // namespace tgtsim
