// The register map of the PC-bus multifunction board: twelve byte registers in the
// x86 I/O port space at fixed offsets from the board's base address, the bits inside
// them, and the 12-bit code layout the two converters share. It belongs to the blocks
// that drive the board (blocks/pcbus/); the simulated board (boardsim/) and the host's
// model reader take every offset, bit and count from here too. A register's port is
// the low 16 bits of base address + offset.
#pragma once

#include <cstdint>

namespace pcbus::reg {

// Offsets from the base address.
inline constexpr unsigned kAdcStart = 0;   // write: any value starts one conversion
inline constexpr unsigned kAdcLow = 0;     // read: result code bits 3..0 in bits 7..4
inline constexpr unsigned kAdcHigh = 1;    // read: result code bits 11..4
inline constexpr unsigned kScanRange = 2;  // write: bits 7..4 last channel, bits 3..0 first
inline constexpr unsigned kDigital = 3;    // write: output lines; read: input lines
// DAC channel ch: the low byte waits in the board until the high byte latches the
// whole code, so the low byte goes first.
constexpr unsigned kDacLow(int ch) { return 4 + 2 * static_cast<unsigned>(ch); }
constexpr unsigned kDacHigh(int ch) { return 5 + 2 * static_cast<unsigned>(ch); }
inline constexpr unsigned kStatus = 8;     // read: bit 7 set while a conversion runs
inline constexpr unsigned kGain = 11;      // write: gain code 0 to 3
inline constexpr unsigned kRegisterCount = 12;

// Bits of the registers.
inline constexpr uint8_t kBusy = 0x80;              // kStatus
inline constexpr unsigned kScanLastShift = 4;       // kScanRange: last channel in bits 7..4
inline constexpr uint8_t kScanChannelMask = 0x0F;   // kScanRange: one channel number
inline constexpr uint8_t kGainCodeMask = 0x03;      // kGain
inline constexpr uint8_t kDigitalLineMask = 0x0F;   // kDigital: lines 3..0; bits 7..4 carry none

// What the board has.
inline constexpr int kDacChannels = 2;
inline constexpr int kAdcChannels = 16;
inline constexpr int kDigitalLines = 4;

// Both converters are 12 bits wide: codes 0 to 4095, split over two byte registers
// as low = code bits 3..0 in bits 7..4, high = code bits 11..4.
inline constexpr unsigned kCodeCounts = 4096;
inline constexpr unsigned kCodeMax = kCodeCounts - 1;
constexpr uint8_t codeLowByte(unsigned code) { return static_cast<uint8_t>((code & 0x0Fu) << 4); }
constexpr uint8_t codeHighByte(unsigned code) { return static_cast<uint8_t>((code >> 4) & 0xFFu); }
constexpr unsigned codeFromBytes(uint8_t low, uint8_t high) {
    return (static_cast<unsigned>(high) << 4) | (static_cast<unsigned>(low) >> 4);
}

}  // namespace pcbus::reg
