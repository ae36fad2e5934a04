// Reading the model's "board" object (the simulated PC-bus board's configuration).
#pragma once

#include <nlohmann/json.hpp>

#include "hostsim/model/field_reader.h"
#include "hostsim/model/model.h"

namespace hostsim::model {

// The board j describes; each fault goes to r's errors, and what is left out or
// refused keeps the board's default.
Board readBoard(FieldReader &r, const nlohmann::json &j);

}  // namespace hostsim::model
