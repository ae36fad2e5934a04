// Text from a model (block names, labels, units) made safe for an XML document:
// whatever bytes it holds, the document stays well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostsim::plot {

// The text as valid XML character data: every byte that does not begin a valid UTF-8
// sequence, and every character XML forbids, becomes U+FFFD; control characters
// (tab and line breaks included, which a one-line label cannot show) become spaces.
std::string cleanText(std::string_view text);

// The number of characters of clean text.
std::size_t characterCount(std::string_view clean);

// Clean text cut to at most maxCharacters characters: a cut text ends in an
// ellipsis, which counts as one of them.
std::string shortened(std::string_view clean, std::size_t maxCharacters);

// Appends clean text with &, <, >, " and ' written as entities, so the result is
// valid both as character data and inside an attribute value.
void appendEscaped(std::string &out, std::string_view clean);

}  // namespace hostsim::plot
