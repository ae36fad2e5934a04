// veltrane sim MODEL --describe: the model as set up through its plug-ins, printed
// instead of run: the blocks in running order with their resolved port widths and
// sample times, the subsystems and the calls into them, the tunable parameters with
// their values and what they stand for, and the checksum. Nothing runs: the blocks
// get their set-up and end calls only, on the simulated board.
#pragma once

#include "hostsim/model/model.h"
#include "hostsim/runtime/runtime.h"
#include "hostsim/sim_command.h"

namespace hostsim {

// 0 when printed; 1 when the model cannot be set up (its problems reported), or when
// an option of a run is given with --describe, since nothing would use it.
int describeModel(const SimOptions &options, const model::Model &m, Loader &loader);

}  // namespace hostsim
