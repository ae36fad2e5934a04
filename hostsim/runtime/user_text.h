// A user's text (a name, a value, a token of a model file) as a message quotes it:
// whole when it is short, else its first kQuotedTextLimit bytes and its length, so
// that a huge name gives a message of a few lines and not one as large as the name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostsim {

inline constexpr std::size_t kQuotedTextLimit = 200;

// text between two marks ('name', "name", or no marks with ""); a longer text is cut
// at a character boundary and followed by its length: 'abc...' (52428800 bytes).
inline std::string quotedText(std::string_view text, std::string_view mark = "'") {
    if (text.size() <= kQuotedTextLimit) return std::string(mark).append(text).append(mark);
    std::size_t cut = kQuotedTextLimit;
    // Back off UTF-8 continuation bytes, so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(mark).append(text.substr(0, cut)).append("...").append(mark) + " (" +
           std::to_string(text.size()) + " bytes)";
}

}  // namespace hostsim
