// The descriptions of the built-in host blocks, one per kind of the kind table
// (hostsim/model/kinds.cpp), which gives their fields, types and defaults; what each
// kind does and what its fields mean stand in builtin_kinds.cpp.
#pragma once

#include <vector>

#include "hostsim/blocks/description.h"

namespace hostsim::blocks {

// In the kind table's order.
const std::vector<BlockInfo> &builtinKinds();

}  // namespace hostsim::blocks
