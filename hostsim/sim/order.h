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

// Indices into model.blocks, in running order; an algebraic loop adds its message to
// problems (naming the blocks in it) and leaves the order empty.
std::vector<std::size_t> executionOrder(const model::Model &m, const std::vector<std::unique_ptr<Block>> &blocks,
                                        const std::vector<std::size_t> &scope, std::vector<std::string> &problems);

}  // namespace hostsim::sim
