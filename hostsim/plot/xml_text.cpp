// Model text in an XML document: bytes that are not UTF-8 and the two non-characters
// become U+FFFD, control characters a blank, markup characters are escaped, and a text
// too long for its place is cut at a character boundary and ends in an ellipsis.
#include "hostsim/plot/xml_text.h"

namespace hostsim::plot {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The lead byte holds the length mark and the top bits, each later byte six more bits: U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes the sequence at text[i]; returns its length, or 0 when it is not valid
// UTF-8 (a stray continuation byte, a cut sequence, an overlong form, a surrogate
// or a value past U+10FFFF).
std::size_t decode(std::string_view text, std::size_t i, char32_t &c) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    // Smallest value that needs this length; C0 AF decodes to 2F, below 0x80, and so is refused as
    // overlong.
    char32_t least;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    // Needs i < text.size(), or the subtraction would wrap; it keeps the loop below from reading
    // past the end.
    if (text.size() - i < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (!isContinuation(next)) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string cleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t length = decode(text, i, c);
        if (length == 0) {
            out += kReplacement;
            // Skips one byte only, so a good character after a broken lead survives: E2 41 gives
            // U+FFFD, then "A".
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xFFFE || c == 0xFFFF) {
            out += kReplacement;  // not characters in XML
        } else {
            appendUtf8(out, c);
        }
        i += length;
    }
    return out;
}

std::size_t characterCount(std::string_view clean) {
    std::size_t n = 0;
    // Each character has exactly one byte that is not a continuation byte, so counting those
    // counts characters.
    for (char c : clean) n += !isContinuation(static_cast<unsigned char>(c));
    return n;
}

std::string shortened(std::string_view clean, std::size_t maxCharacters) {
    if (characterCount(clean) <= maxCharacters) return std::string(clean);
    if (maxCharacters == 0) return "";
    std::size_t kept = 0, end = 0;
    while (end < clean.size()) {
        // Stops at the lead byte of character number maxCharacters, so no sequence is split and
        // one place stays for the ellipsis: "abcdef" cut to 4 keeps "abc".
        if (!isContinuation(static_cast<unsigned char>(clean[end])) && kept++ == maxCharacters - 1) break;
        ++end;
    }
    // No blank before the ellipsis: "long lab…", not "long …".
    while (end > 0 && clean[end - 1] == ' ') --end;
    return std::string(clean.substr(0, end)) + std::string(kEllipsis);
}

void appendEscaped(std::string &out, std::string_view clean) {
    for (char c : clean) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

}  // namespace hostsim::plot
