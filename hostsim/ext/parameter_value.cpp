#include "hostsim/ext/parameter_value.h"

#include <cmath>

#include "hostsim/runtime/arguments.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::ext {

std::optional<double> parameterValue(const std::string &text, std::string &problem) {
    const std::optional<double> value = parseNumber(text);
    if (!value) {
        problem = quotedText(text) + " is not a number";
        return std::nullopt;
    }
    // Inf spelled out has no digit; digits that give an infinity overflowed.
    if (std::isinf(*value) && text.find_first_of("0123456789") != std::string::npos) {
        problem = quotedText(text) + " is past the range of a double (an infinite value is written Inf)";
        return std::nullopt;
    }
    return value;
}

}  // namespace hostsim::ext
