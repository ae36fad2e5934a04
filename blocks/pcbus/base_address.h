// The board base address of the PC-bus blocks: a dialog text read as an unsigned
// 32-bit number with automatic base, as the target's C library reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/block.h"

namespace pcbus {

// Room for the address text, terminator included: at most 127 characters count.
inline constexpr std::size_t kBaseAddressBuffer = 128;

// Leading white space skipped, an optional sign (a minus negates modulo 2^32), then
// 0x or 0X and hexadecimal digits, or 0 and octal digits, or decimal digits, up to the
// first character that is not a digit of that base. No leading number gives 0; a
// value above 4294967295 gives 4294967295 (a sign does not change that).
uint32_t parseBaseAddress(const char *text);

// The address text of dialog parameter index, cut to 127 characters; empty when the
// parameter is not text.
void readBaseAddressText(const BlockRecord *S, int index, char (&text)[kBaseAddressBuffer]);

// The converted address of dialog parameter index.
uint32_t readBaseAddress(const BlockRecord *S, int index);

}  // namespace pcbus
