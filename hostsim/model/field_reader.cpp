/*
 * Checks single fields of a JSON object and turns what is wrong into messages, so that a caller
 * can carry on with the next field. The getters test for presence first and type second, and hand
 * back an empty result where the value cannot be used. An absent field is a failure only for
 * textField; a caller that requires another field has to test for it itself. Messages gather in
 * errors in the order of the calls, and nothing here throws on a bad field or clears the list.
 */
#include "hostsim/model/field_reader.h"

#include "hostsim/runtime/user_text.h"

namespace hostsim::model {

std::string inQuotes(const std::string &s) { return quotedText(s, "\""); }

void FieldReader::fail(const std::string &where, const std::string &what) {
    errors.push_back(file_ + ": " + where + ": " + what);
}

void FieldReader::knownFields(const json &obj, const std::string &where, const std::vector<std::string> &known) {
    for (const auto &[key, value] : obj.items()) {
        bool found = false;
        for (const std::string &k : known) found = found || k == key;
        if (found) continue;
        std::string list;
        for (const std::string &k : known) list += (list.empty() ? "" : ", ") + k;
        fail(where, "unknown field " + inQuotes(key) + " (known fields: " + list + ")");
    }
}

const FieldReader::json &FieldReader::arrayField(const json &obj, const char *name, const std::string &where) {
    // Static because the function returns a reference, which must outlive the call. A caller can
    // loop over the result without asking whether the field was there.
    static const json empty = json::array();
    if (!obj.contains(name)) return empty;
    if (!obj[name].is_array()) {
        fail(where, "field " + inQuotes(name) + " must be an array");
        return empty;
    }
    return obj[name];
}

std::optional<std::string> FieldReader::textField(const json &obj, const char *name, const std::string &where) {
    // Presence must be settled before obj[name]: on a const object, indexing a missing key is
    // undefined and does not insert one.
    if (!obj.contains(name)) {
        fail(where, "missing field " + inQuotes(name));
        return std::nullopt;
    }
    if (!obj[name].is_string()) {
        fail(where, "field " + inQuotes(name) + " must be a text");
        return std::nullopt;
    }
    return obj[name].get<std::string>();
}

std::optional<double> FieldReader::numberField(const json &obj, const char *name, const std::string &where) {
    if (!obj.contains(name)) return std::nullopt;
    if (!obj[name].is_number()) {
        fail(where, "field " + inQuotes(name) + " must be a number");
        return std::nullopt;
    }
    return obj[name].get<double>();
}

}  // namespace hostsim::model
