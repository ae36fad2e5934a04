// A model file's text into a JSON value, with every problem of the text itself (a
// syntax error, a number past the range of a double, a key given twice in one object)
// as the model's own messages, naming the file and, for the first two, the line and
// column.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace hostsim::model {

// Throws ModelError.
nlohmann::json parseJsonText(const std::string &text, const std::string &file);

}  // namespace hostsim::model
