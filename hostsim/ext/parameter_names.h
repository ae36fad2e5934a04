// A parameter named by the user ("dac.3[0]") found in the model's tunable parameter
// vector, or the reason it is not there: a block or position the model does not
// have, a text or fixed parameter, an element past the parameter's end, or a name
// like none in the vector (with the close matches, if any).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/model/model.h"
#include "hostsim/tuning/parameters.h"

namespace hostsim::ext {

struct Lookup {
    std::optional<std::size_t> index;  // the vector index when found
    std::string problem;               // why not, otherwise (the name is not in it)
};

Lookup lookUp(const model::Model &m, const tuning::ParameterVector &v, const std::string &name);

// Up to five names of the vector nearest to name (few edits apart, or starting
// with it), nearest first.
std::vector<std::string> closeMatches(const tuning::ParameterVector &v, const std::string &name);

}  // namespace hostsim::ext
