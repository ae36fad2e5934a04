// Large C-like texts made from a seed, the same on every machine, for tests that
// need megabytes of input: every construct the scanner handles appears in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace reindent_test {

// At least `bytes` bytes of C: functions with nested blocks, switch labels and goto
// labels, statements broken after '=' and after commas, initialiser lists, block
// comments of several lines and after code, line comments, strings and character
// literals with escapes (a string continued over a backslash-newline among them),
// directives continued over backslash-newlines, runs of blanks and tabs, blank
// lines (before a '}' too), carriage returns before line feeds, and lines of many
// kilobytes. The same seed gives the same text.
std::string generatedCorpus(std::size_t bytes, std::uint32_t seed = 1);

}  // namespace reindent_test
