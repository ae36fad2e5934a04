#include "hostsim/runtime/arguments.h"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <vector>

#include "hostsim/runtime/user_text.h"

namespace hostsim {

std::optional<double> parseNumber(const std::string &word) {
    std::size_t i = 0, n = word.size();
    bool negative = false;
    if (i < n && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    std::string rest = word.substr(i);
    std::string lower;
    for (char c : rest) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "inf") return negative ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity();
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();

    // digits [. digits] [e [sign] digits], with at least one digit in the mantissa.
    std::size_t digits = 0;
    auto isDigit = [&](std::size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(word[k])); };
    while (isDigit(i)) ++i, ++digits;
    if (i < n && word[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    if (i != n) return std::nullopt;
    return std::strtod(word.c_str(), nullptr);
}

static ArrayPtr parseMatrix(const std::string &word) {
    std::string body = word.substr(1, word.size() - 2);
    std::vector<std::vector<double>> rows(1);
    std::string token;
    auto flush = [&] {
        if (token.empty()) return;
        std::optional<double> v = parseNumber(token);
        if (!v)
            throw ArgumentError("cannot read " + quotedText(word, "") + ": " + quotedText(token) + " is not a number");
        rows.back().push_back(*v);
        token.clear();
    };
    for (char c : body) {
        if (c == ';') {
            flush();
            rows.emplace_back();
        } else if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else {
            token += c;
        }
    }
    flush();
    if (rows.size() == 1 && rows[0].empty()) return makeEmpty();
    std::size_t columns = rows[0].size();
    for (const auto &r : rows)
        if (r.size() != columns || columns == 0)
            throw ArgumentError("cannot read " + quotedText(word, "") + ": its rows differ in length");
    std::vector<double> values;
    for (std::size_t j = 0; j < columns; ++j)
        for (const auto &r : rows) values.push_back(r[j]);
    return makeMatrix(rows.size(), columns, std::move(values));
}

ArrayPtr parseArgument(const std::string &word) {
    if (!word.empty() && word.front() == '\'') {
        if (word.size() < 2 || word.back() != '\'')
            throw ArgumentError("cannot read " + quotedText(word, "") + ": the quote is not closed");
        return makeText(word.substr(1, word.size() - 2));
    }
    if (!word.empty() && word.front() == '[') {
        if (word.back() != ']')
            throw ArgumentError("cannot read " + quotedText(word, "") + ": the bracket is not closed");
        return parseMatrix(word);
    }
    if (std::optional<double> v = parseNumber(word)) return makeScalar(*v);
    return makeText(word);
}

}  // namespace hostsim
