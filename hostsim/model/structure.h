// The structural checks of a model that need no plug-in: names unique, lines and
// calls between things that exist, one line per input, every subsystem called and
// none calling itself.
#pragma once

#include <string>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::model {

// One message per problem ("<file>: <where>: <what>"), in file order; empty when the
// structure holds.
std::vector<std::string> checkStructure(const Model &m);

}  // namespace hostsim::model
