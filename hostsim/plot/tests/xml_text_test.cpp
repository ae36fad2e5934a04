// Model text made safe for the document: any bytes in, well-formed UTF-8 XML out.
#include <gtest/gtest.h>

#include "hostsim/plot/xml_text.h"

namespace {

using namespace hostsim::plot;

std::string escaped(std::string_view clean) {
    std::string out;
    // appendEscaped adds to the string it is given, so starting from an empty one leaves just the
    // escaped text to compare.
    appendEscaped(out, clean);
    return out;
}

TEST(XmlText, MarkupCharactersBecomeEntities) {
    EXPECT_EQ(escaped("a<b & \"c\" 'd' >"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;");
    EXPECT_EQ(escaped("blk:port[2] \xC2\xB5V"), "blk:port[2] \xC2\xB5V");
    // An ampersand is escaped even when it already begins an entity, so escaping the same text
    // twice changes it.
    EXPECT_EQ(escaped("&amp;"), "&amp;amp;");
}

TEST(XmlText, InvalidBytesAndForbiddenCharactersAreReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        // These are std::string rather than char pointers so that the row with an embedded nul can
        // carry its explicit length of 5.
        std::string in, out;
    };
    // Control characters become one blank each, and malformed sequences give one U+FFFD per byte:
    // the cut-off pair gives two, the surrogate three. The last row is well-formed UTF-8 for a
    // forbidden character, so its three bytes give a single U+FFFD.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xCE\xA9 \xE2\x80\x94 \xF0\x9F\x93\x88", "\xCE\xA9 \xE2\x80\x94 \xF0\x9F\x93\x88"},   // kept as they are
        {"tab\there\nand\rthere", "tab here and there"},
        {std::string("nul\0x", 5), "nul x"},
        {"bell\x07\x1B", "bell  "},
        {"cut \xE2\x80", "cut " + fffd + fffd},
        {"stray \x80 byte", "stray " + fffd + " byte"},
        {"latin-1 caf\xE9", "latin-1 caf" + fffd},
        {"overlong \xC0\xAF", "overlong " + fffd + fffd},
        {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
        {"beyond \xF4\x90\x80\x80", "beyond " + fffd + fffd + fffd + fffd},
        {"not a character \xEF\xBF\xBE", "not a character " + fffd},
    };
    for (const Case &c : cases) EXPECT_EQ(cleanText(c.in), c.out) << c.in;
}

TEST(XmlText, ShortenedCountsCharactersNotBytes) {
    EXPECT_EQ(characterCount("\xCE\xA9\xCE\xA9 ab"), 5u);
    EXPECT_EQ(shortened("short", 5), "short");
    // The limit includes the ellipsis, so seven characters remain, "longer" and a blank; dropping
    // the blank makes the result shorter than the limit.
    EXPECT_EQ(shortened("longer label", 8), "longer\xE2\x80\xA6");    // no blank before the ellipsis
    EXPECT_EQ(shortened("\xCE\xA9\xCE\xA9\xCE\xA9\xCE\xA9", 3), "\xCE\xA9\xCE\xA9\xE2\x80\xA6");
    EXPECT_EQ(characterCount(shortened(std::string(500, 'x'), 40)), 40u);
    EXPECT_EQ(shortened("abc", 1), "\xE2\x80\xA6");
    EXPECT_EQ(shortened("abc", 0), "");
}

}  // namespace
