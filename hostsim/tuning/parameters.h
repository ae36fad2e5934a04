// The model's tunable parameter vector: every element of every numeric dialog
// parameter of every plug-in block, in model order (the model's blocks, then each
// subsystem's), each parameter's elements column by column. A parameter the block's
// "fixed" field lists is not in it, and neither are texts. Its element k is what the
// external-mode link downloads as parameter index k.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::tuning {

struct Parameter {
    std::string name;     // "dac.3[0]": block, dialog position (1-based), element (0-based)
    std::size_t block;    // index into Model::blocks
    int position;         // dialog position, 1 = the first
    std::string field;    // a built-in block's field; empty for a plug-in's parameter
    std::size_t element;  // within the parameter, column by column
    double value;         // the model's value
};

using ParameterVector = std::vector<Parameter>;

ParameterVector parameterVector(const model::Model &m);

// Whether a plug-in block's dialog parameter (position 1 = the first) is tunable:
// numeric and not listed in its "fixed" field.
bool isTunable(const model::Block &b, int position);

// The name of element `element` of a block's dialog parameter at `position`.
std::string parameterName(const std::string &block, int position, std::size_t element);

// The vector index of a name, if the vector has it.
std::optional<std::size_t> findParameter(const ParameterVector &v, const std::string &name);

}  // namespace hostsim::tuning
