// Width resolution: every dynamic port width (-1) is settled from the connected
// signals. An input takes the width of the output that drives it (flag 115, or 109
// on the vector interface); a dynamic output then takes what its block proposes from
// its inputs (flag 116 or 110). Passes repeat until nothing changes, so widths
// travel along chains of dynamic blocks; each pass looks only at the lines and blocks
// the pass before changed. Then every line's two ends must agree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim/model/model.h"
#include "hostsim/sim/block.h"

namespace hostsim::sim {

// Adds a message to problems for each width the block refused, each width left
// unresolved, and each line or block whose widths disagree.
void resolveWidths(const model::Model &m, std::vector<std::unique_ptr<Block>> &blocks,
                   std::vector<std::string> &problems);

}  // namespace hostsim::sim
