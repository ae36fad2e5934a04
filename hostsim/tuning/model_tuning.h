// What external mode needs of a model: its checksum and its tunable parameter vector,
// from the model set up through its plug-ins exactly as a run sets it up (the
// resolved port widths and sample times are part of the checksum). The host and the
// target simulator both take them from here.
#pragma once

#include <string>
#include <vector>

#include "hostsim/runtime/runtime.h"
#include "hostsim/sim/setup.h"
#include "hostsim/tuning/checksum.h"
#include "hostsim/tuning/parameters.h"

namespace hostsim::tuning {

struct ModelTuning {
    Checksum checksum{};
    ParameterVector parameters;
};

// Sets the model up, takes its checksum and vector, and ends the set-up. Throws
// model::ModelError with the set-up's messages, or with those of end calls that fail.
ModelTuning tuningOf(const model::Model &m, Loader &loader);

// Makes the process's PC-bus blocks reach the simulated board, so that a set-up
// that never runs (and its end calls) touches no I/O port; the failure text, or
// empty. tuningOf does this itself.
std::string offTheHardware();

// Ends a set-up that never ran: the end call (107) of every plug-in block, which
// releases what its set-up allocated. One message per failing call.
std::vector<std::string> endSetUp(sim::Simulation &sim);

}  // namespace hostsim::tuning
