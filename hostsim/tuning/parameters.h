// The model's tunable parameter vector, in model order (the model's blocks, then each
// subsystem's): of a plug-in block every element of every numeric dialog parameter,
// each parameter's elements column by column; of a built-in block every element of
// every numeric field, in the order its kind lists them (a field the model leaves out
// with its default's one element). What the block's "fixed" field lists is not in
// it, and neither are texts or sample times. Its element k is what the external-mode
// link downloads as parameter index k.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::tuning {

struct Parameter {
    std::string name;     // "dac.3[0]": block, dialog position (1-based), element (0-based);
                          // "wave.amplitude[0]": block, field, element
    std::size_t block;    // index into Model::blocks
    int position;         // dialog position, 1 = the first; 0 for a built-in's field
    std::string field;    // a built-in block's field; empty for a plug-in's parameter
    std::size_t element;  // within the parameter, column by column
    double value;         // the model's value
};

using ParameterVector = std::vector<Parameter>;

ParameterVector parameterVector(const model::Model &m);

// Whether a plug-in block's dialog parameter (position 1 = the first) is tunable:
// numeric and not listed in its "fixed" field.
bool isTunable(const model::Block &b, int position);

// Whether a built-in block's field is tunable: numeric and not listed in its "fixed".
bool isTunableField(const model::Block &b, const std::string &field);

// The name of element `element` of a block's dialog parameter at `position`, or of
// its field.
std::string parameterName(const std::string &block, int position, std::size_t element);
std::string parameterName(const std::string &block, const std::string &field, std::size_t element);

// The vector index of a name, if the vector has it.
std::optional<std::size_t> findParameter(const ParameterVector &v, const std::string &name);

}  // namespace hostsim::tuning
