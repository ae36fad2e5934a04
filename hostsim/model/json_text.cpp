// The parser's events build the value here (rather than in the parser's own builder,
// which throws where the text holds a number no double can hold), so that every
// problem of the text is reported with its place.
#include "hostsim/model/json_text.h"

#include <set>
#include <vector>

#include "hostsim/model/reader.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::model {

namespace {

using json = nlohmann::json;

// Byte offset (1-based, as the parser counts) to line and column.
std::pair<std::size_t, std::size_t> lineAndColumn(const std::string &text, std::size_t byte) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, column == 0 ? 1 : column};
}

// The parser's account of a syntax error, without its prefix and position, and with
// the token it last read quoted as every message quotes a user's text.
std::string syntaxProblem(const std::string &what, const std::string &token) {
    std::size_t at = what.find(": ");
    std::string problem = at == std::string::npos ? what : what.substr(at + 2);
    const std::string lead = "syntax error while parsing ";
    if (problem.rfind(lead, 0) == 0) problem = "while reading " + problem.substr(lead.size());
    const std::string lastRead = "; last read: '" + token + "'";
    if (std::size_t t = problem.find(lastRead); t != std::string::npos)
        problem.replace(t, lastRead.size(), "; last read: " + quotedText(token));
    return problem;
}

class Builder {
public:
    Builder(const std::string &text, const std::string &file) : text_(text), file_(file) {}

    bool null() { return added(nullptr); }
    bool boolean(bool b) { return added(b); }
    bool number_integer(json::number_integer_t n) { return added(n); }
    bool number_unsigned(json::number_unsigned_t n) { return added(n); }
    bool number_float(json::number_float_t x, const json::string_t &) { return added(x); }
    bool string(json::string_t &s) { return added(std::move(s)); }
    bool binary(json::binary_t &b) { return added(json::binary(std::move(b))); }

    bool start_object(std::size_t) {
        open_.push_back(add(json::object()));
        keys_.emplace_back();
        return true;
    }
    bool key(json::string_t &k) {
        // A key given twice would silently keep only the last value.
        if (!keys_.back().insert(k).second)
            duplicates.push_back(file_ + ": field " + quotedText(k, "\"") + " is given twice in one object");
        slot_ = &(*open_.back())[k];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(add(json::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t byte, const std::string &token, const json::exception &e) {
        auto [line, column] = lineAndColumn(text_, byte);
        const std::string problem = e.id == kNumberOverflow
                                        ? "the number " + quotedText(token) + " is past the range of a double"
                                        : syntaxProblem(e.what(), token);
        error = file_ + ": bad JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                problem;
        return false;
    }

    json root;
    std::string error;
    std::vector<std::string> duplicates;

private:
    static constexpr int kNumberOverflow = 406;  // the parser's id for a number no double holds

    template <typename V>
    bool added(V &&value) {
        add(std::forward<V>(value));
        return true;
    }

    template <typename V>
    json *add(V &&value) {
        if (open_.empty()) {
            root = json(std::forward<V>(value));
            return &root;
        }
        json &top = *open_.back();
        if (top.is_array()) {
            top.emplace_back(std::forward<V>(value));
            return &top.back();
        }
        *slot_ = json(std::forward<V>(value));
        return slot_;
    }

    const std::string &text_;
    const std::string &file_;
    std::vector<json *> open_;  // the objects and arrays being filled, innermost last
    std::vector<std::set<std::string>> keys_;
    json *slot_ = nullptr;  // the value of the object key read last
};

}  // namespace

json parseJsonText(const std::string &text, const std::string &file) {
    Builder builder(text, file);
    if (!json::sax_parse(text, &builder)) throw ModelError({builder.error});
    if (!builder.duplicates.empty()) throw ModelError(builder.duplicates);
    return std::move(builder.root);
}

}  // namespace hostsim::model
