// The field checks that every part of the model reader shares. Each failure becomes
// one message, "<file>: <where>: <what>", in errors, and the reading goes on, so that
// one run of the reader reports every fault of a model file.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace hostsim::model {

// A user's text between double quotes, cut short when it is long.
std::string inQuotes(const std::string &s);

class FieldReader {
public:
    using json = nlohmann::json;

    explicit FieldReader(std::string file) : file_(std::move(file)) {}

    std::vector<std::string> errors;

    void fail(const std::string &where, const std::string &what);
    // A failure for each field of obj that known does not name.
    void knownFields(const json &obj, const std::string &where, const std::vector<std::string> &known);
    // An array field, or an empty array when it is absent or of another type.
    const json &arrayField(const json &obj, const char *name, const std::string &where);
    // A text field that must be there.
    std::optional<std::string> textField(const json &obj, const char *name, const std::string &where);
    // A number field that may be left out.
    std::optional<double> numberField(const json &obj, const char *name, const std::string &where);

protected:
    std::string file_;
};

}  // namespace hostsim::model
