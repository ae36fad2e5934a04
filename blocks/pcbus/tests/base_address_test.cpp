// The base-address conversion on its own: every rule of the automatic base.
#include <gtest/gtest.h>

#include "blocks/pcbus/base_address.h"

namespace {

// Runs parseBaseAddress over a table of texts and expected values, printing the quoted text when
// one differs.
TEST(PcbusBaseAddress, ConvertsWithAutomaticBase) {
    struct Case {
        const char *text;
        uint32_t value;
    };
    // In "0789" the leading 0 selects octal, so reading stops at 8 and leaves 7. "-0x300" is
    // 4294967296 - 768 = 4294966528, while "-4294967296" overflows and stays at the maximum
    // despite its sign.
    const Case cases[] = {
        {"0x300", 768}, {"768", 768}, {"01400", 768}, {"0X3a0", 0x3A0}, {"0xFfFf", 0xFFFF},
        {"abc", 0}, {"", 0}, {"x300", 0}, {"  \t\n\v\f\r0x300", 768}, {"+768", 768},
        {"-1", 4294967295u}, {"-0x300", 4294966528u}, {"768abc", 768}, {"0x", 0}, {"0x ", 0},
        {"0xg", 0}, {"08", 0}, {"0789", 7}, {"0", 0}, {"00x10", 0}, {"- 5", 0}, {"--5", 0},
        {"4294967295", 4294967295u}, {"4294967296", 4294967295u}, {"-4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u}, {"0xFFFFFFFF", 4294967295u},
        {"0x100000000", 4294967295u}, {"037777777777", 4294967295u}, {"040000000000", 4294967295u},
        {"1 2", 1}, {"0x1.5", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(pcbus::parseBaseAddress(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
