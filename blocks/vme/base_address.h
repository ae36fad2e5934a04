// The board base address of the VME blocks: a dialog text holding one hexadecimal
// number, read the way the target's C library reads it with "%lx".
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/block.h"

namespace vme {

// Room for the address text, terminator included; a longer text is cut to fit.
inline constexpr std::size_t kBaseAddressBuffer = 128;

// Reads text as "%lx" does where a long is 32 bits wide (the target system), so the
// result is the same on every build: leading white space skipped, an optional sign,
// an optional 0x or 0X prefix, then hexadecimal digits up to the first character
// that is not one. A value beyond 32 bits gives 0xFFFFFFFF, a minus sign negates
// modulo 2^32, and text with no hexadecimal number gives 0.
uint32_t parseHexLong(const char *text);

// The base address in dialog parameter `index` (a text), as the signed 32-bit word
// the board code keeps: eight digits from 8 up land as a negative number. A
// parameter that is not text holds no address and gives 0.
int32_t readBaseAddress(const BlockRecord *S, int index);

}  // namespace vme
