// When each of the model's own blocks runs, in whole steps of the base step: a
// period (a multiple of the step) with an offset (a multiple too, below the
// period); 0 means every step; Inf only the first step (a constant); -1 inherits
// the sample time of the blocks that drive it when they agree, and the base step
// otherwise or when nothing drives it (an inherited block ignores its own offset).
// A block of a called subsystem runs when called and must inherit (-1).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim/model/model.h"
#include "hostsim/sim/block.h"

namespace hostsim::sim {

struct Timing {
    long long period = 1;  // in steps
    long long offset = 0;  // first hit, in steps
    bool called = false;   // a block of a called subsystem: runs when called
};

// One Timing per block of the model (by index); problems gets a message per block
// whose sample time the run cannot keep.
std::vector<Timing> resolveSampleTimes(const model::Model &m, const std::vector<std::unique_ptr<Block>> &blocks,
                                       std::vector<std::string> &problems);

}  // namespace hostsim::sim
