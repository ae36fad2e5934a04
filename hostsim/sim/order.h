// The order in which a scope's blocks run at a step (the model's own blocks, or one
// subsystem's): a block that reads another's output in the same step (an input with
// direct feedthrough) runs after it; blocks with no such tie keep their file order.
// A block that calls a subsystem stands for the subsystem's blocks too: it runs after
// what they read and before what reads them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim/model/model.h"
#include "hostsim/sim/block.h"

namespace hostsim::sim {

// The running order of every scope, in one pass over the lines: entry 0 the model's
// own blocks, entry k + 1 those of subsystem k, each as indices into model.blocks. An
// algebraic loop in a scope adds its message to problems (naming the blocks in it,
// the model's own scope first, then the subsystems in order) and leaves that scope's
// order empty.
std::vector<std::vector<std::size_t>> executionOrders(const model::Model &m,
                                                      const std::vector<std::unique_ptr<Block>> &blocks,
                                                      std::vector<std::string> &problems);

}  // namespace hostsim::sim
