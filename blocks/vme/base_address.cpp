// Hexadecimal base-address parsing with the target's 32-bit "%lx" rules, written out
// so that the 64-bit build (where a long has 64 bits) lands on the same pattern.
#include "blocks/vme/base_address.h"

namespace vme {

namespace {

constexpr uint64_t kULongMax32 = 0xFFFFFFFFu;  // the target's ULONG_MAX
constexpr unsigned kHexBase = 16;

// White space as the C locale's isspace has it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a hexadecimal digit, or -1.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t parseHexLong(const char *text) {
    const char *p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // "0x" is a prefix only when a digit follows; otherwise the "0" is the number.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) p += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = hexDigit(*p)) >= 0; ++p) {
        if (overflow) continue;  // the digits are still part of the number
        value = value * kHexBase + static_cast<unsigned>(d);
        overflow = value > kULongMax32;
    }
    if (overflow) return static_cast<uint32_t>(kULongMax32);
    uint32_t v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

int32_t readBaseAddress(const BlockRecord *S, int index) {
    char text[kBaseAddressBuffer] = {};
    const hxArray *param = ssGetSFcnParam(S, index);
    // A text that does not fit is cut, and the part that fits is what counts.
    if (hxIsChar(param)) hxGetString(param, text, sizeof text);
    text[sizeof text - 1] = '\0';
    // The board code keeps the address in a signed 32-bit word: same bits.
    return static_cast<int32_t>(parseHexLong(text));
}

}  // namespace vme
