// The value given to a parameter on the command line (--set NAME=VALUE) or in an
// interactive session (set NAME VALUE): a decimal number, Inf or NaN.
#pragma once

#include <optional>
#include <string>

namespace hostsim::ext {

// The value, or nothing with problem set: the text is not a number, or it spells a
// number past the range of a double (which would otherwise go to the target as Inf;
// an infinite value is written Inf).
std::optional<double> parameterValue(const std::string &text, std::string &problem);

}  // namespace hostsim::ext
