// The board base address of the VME blocks: a dialog text holding one hexadecimal
// number, read the way the target's C library reads it with "%lx". The number reader
// also takes the automatic base, in which the PC-bus blocks read their address texts
// (blocks/pcbus/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/block.h"

namespace vme {

// Room for the address text, terminator included; a longer text is cut to fit.
inline constexpr std::size_t kBaseAddressBuffer = 128;

inline constexpr unsigned kAutomaticBase = 0;  // the base from the number's prefix
inline constexpr unsigned kHexBase = 16;

// Reads text as strtoul does where an unsigned long is 32 bits wide (the target
// system), so the result is the same on every build: leading white space skipped, an
// optional sign, then the digits of base up to the first character that is not one.
// Base 16 accepts a 0x or 0X prefix; kAutomaticBase reads 0x or 0X as hexadecimal, a
// leading 0 as octal and anything else as decimal. A value beyond 32 bits gives
// 0xFFFFFFFF, a minus sign negates modulo 2^32, and text with no number gives 0.
// base is kAutomaticBase or 2 to 16.
uint32_t parseULong32(const char *text, unsigned base);

// The address text of dialog parameter index, cut to 127 characters; empty when the
// parameter is not text.
void readBaseAddressText(const BlockRecord *S, int index, char (&text)[kBaseAddressBuffer]);

// The base address in dialog parameter `index` (a text, read as "%lx" reads it), as
// the signed 32-bit word the board code keeps: eight digits from 8 up land as a
// negative number. A parameter that is not text holds no address and gives 0.
int32_t readBaseAddress(const BlockRecord *S, int index);

}  // namespace vme
