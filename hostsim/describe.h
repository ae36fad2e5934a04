// veltrane sim MODEL --describe: the model as set up through its plug-ins, printed
// instead of run: the blocks in running order with their resolved port widths and
// sample times, the subsystems and the calls into them, the tunable parameters with
// their values and what they stand for, and the checksum. Nothing runs: the blocks
// get their set-up and end calls only, on the simulated board.
#pragma once

#include <optional>

#include "hostsim/model/model.h"
#include "hostsim/runtime.h"

namespace hostsim {

// 0 when printed; 1 when the model cannot be set up (its problems reported).
int describeModel(const model::Model &m, std::optional<double> stop, Loader &loader);

}  // namespace hostsim
