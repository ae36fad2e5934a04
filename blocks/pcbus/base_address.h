// The board base address of the PC-bus blocks: a dialog text read as an unsigned
// 32-bit number with automatic base, as the target's C library reads it. The text is
// read, and the number parsed, as the VME blocks read theirs (blocks/vme/), in the
// automatic base instead of base 16.
#pragma once

#include <cstdint>

#include "blocks/vme/base_address.h"
#include "framework/block.h"

namespace pcbus {

// Room for the address text, terminator included: at most 127 characters count.
using vme::kBaseAddressBuffer;

// The address text of dialog parameter index, cut to 127 characters; empty when the
// parameter is not text.
using vme::readBaseAddressText;

// Leading white space skipped, an optional sign (a minus negates modulo 2^32), then
// 0x or 0X and hexadecimal digits, or 0 and octal digits, or decimal digits, up to the
// first character that is not a digit of that base. No leading number gives 0; a
// value above 4294967295 gives 4294967295 (a sign does not change that).
inline uint32_t parseBaseAddress(const char *text) { return vme::parseULong32(text, vme::kAutomaticBase); }

// The converted address of dialog parameter index.
inline uint32_t readBaseAddress(const BlockRecord *S, int index) {
    char text[kBaseAddressBuffer];
    readBaseAddressText(S, index, text);
    return parseBaseAddress(text);
}

}  // namespace pcbus
