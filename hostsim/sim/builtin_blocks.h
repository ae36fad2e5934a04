// The built-in host blocks: sources (constant, sine, step, ramp, pulse), gain, sum,
// mux, unit delay and logger. Their fields and defaults are in the table of
// hostsim/model/kinds.h; what each computes is in builtin_blocks.cpp.
#pragma once

#include <memory>
#include <string>

#include "hostsim/sim/block.h"
#include "hostsim/sim/log.h"

namespace hostsim::sim {

// A built-in block. connectedInputs is one more than the highest input port the
// model's lines drive (the input count of a mux or a logger). A logger registers
// itself with the recorder. On a bad field combination the result is null and
// failure says why.
std::unique_ptr<Block> makeBuiltin(const model::Block &modelBlock, int connectedInputs, Recorder &recorder,
                                   std::string &failure);

// The recorder's index of a logger block made by makeBuiltin, or -1 for other blocks.
long loggerIndex(const Block &block);

}  // namespace hostsim::sim
