// The target's strtoul with its 32-bit unsigned long, written out so that the 64-bit
// build (where a long has 64 bits) lands on the same value.
#include "blocks/vme/base_address.h"

#include <cstring>

namespace vme {

namespace {

constexpr uint64_t kULongMax32 = 0xFFFFFFFFu;  // the target's ULONG_MAX
constexpr unsigned kOctalBase = 8;
constexpr unsigned kDecimalBase = 10;

// White space as the C locale's isspace has it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit of base, or -1.
int digit(char c, unsigned base) {
    int d = c >= '0' && c <= '9' ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : -1;
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

}  // namespace

uint32_t parseULong32(const char *text, unsigned base) {
    const char *p = text;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // "0x" is a prefix only when a hexadecimal digit follows; otherwise the "0" is
    // the number (in the automatic base an octal zero) and the "x" ends it.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2], kHexBase) >= 0;
    if (hexPrefix && (base == kAutomaticBase || base == kHexBase)) {
        base = kHexBase;
        p += 2;
    } else if (base == kAutomaticBase) {
        base = p[0] == '0' ? kOctalBase : kDecimalBase;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = digit(*p, base)) >= 0; ++p) {
        if (overflow) continue;  // the digits are still part of the number
        value = value * base + static_cast<unsigned>(d);
        overflow = value > kULongMax32;
    }
    if (overflow) return static_cast<uint32_t>(kULongMax32);
    uint32_t v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

void readBaseAddressText(const BlockRecord *S, int index, char (&text)[kBaseAddressBuffer]) {
    std::memset(text, 0, sizeof text);
    const hxArray *param = ssGetSFcnParam(S, index);
    // A text that does not fit is cut, and the part that fits is what counts.
    if (hxIsChar(param)) hxGetString(param, text, sizeof text);
    text[sizeof text - 1] = '\0';
}

int32_t readBaseAddress(const BlockRecord *S, int index) {
    char text[kBaseAddressBuffer];
    readBaseAddressText(S, index, text);
    // The board code keeps the address in a signed 32-bit word: same bits.
    return static_cast<int32_t>(parseULong32(text, kHexBase));
}

}  // namespace vme
