// Reading a model file: the JSON, its fields and their types, then the structure
// (unique names, lines between existing blocks, one line per input, calls to
// existing subsystems). Every problem found is reported, each as one message that
// starts with the file's name; nothing is loaded or run.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::model {

// A model that cannot be used; messages() has one entry per problem, in file order.
class ModelError : public std::runtime_error {
public:
    explicit ModelError(std::vector<std::string> messages);
    const std::vector<std::string> &messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
};

// Reads and checks the model in the file at path (messages name it as given).
Model readModel(const std::string &path);
// The same from the file's text.
Model parseModel(const std::string &text, const std::string &file);

}  // namespace hostsim::model
