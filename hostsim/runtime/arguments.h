// Values typed on the stand-in host's command line: a decimal number (3, -2.5,
// Inf, NaN), a matrix in brackets ([1 2 3], [1;2], []), or text. A value in single
// quotes is always text; anything else that is not a number or a matrix is text too.
// Hexadecimal is not a number here.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "hostsim/runtime/array.h"

namespace hostsim {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The number a whole word spells, if it spells one.
std::optional<double> parseNumber(const std::string &word);
// Throws ArgumentError for a bracketed matrix that does not read or an
// unterminated quote.
ArrayPtr parseArgument(const std::string &word);

}  // namespace hostsim
