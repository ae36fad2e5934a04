// A plain model of the re-indenter, written rule by rule for clarity rather than
// speed: one character at a time from a string, the line in a std::string. The
// tests and the fuzz target compare the real indentSource against it.
#pragma once

#include <string>
#include <string_view>

namespace reindent_test {

std::string referenceIndent(std::string_view input, bool stripComments);

}  // namespace reindent_test
