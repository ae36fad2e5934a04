// What travels on the external-mode connection: the message kinds, the 8-byte
// header, the 16-byte checksum block and the download entries, with the byte-order
// and real-size rules the target announces. Both ends read it: the link (extlink/)
// and the target simulator (targetsim/), which decodes what the link encodes.
//
//   header   | kind | (none) | byte order | real size | payload size (32 bits) |
//   byte       0      1        2            3           4..7
//
// Byte order and real size mean something in CONN_RESPONSE only, the payload size
// in P_DOWNLOAD only. Multi-byte fields travel in the target's byte order.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace extlink {

// The TCP port a target serves and the link connects to when none is given.
constexpr int kDefaultPort = 17725;

static_assert(std::endian::native == std::endian::little,
              "the host's side of the protocol is little-endian");

enum MessageKind : uint8_t {
    CONNECTION = 0,    // link to target, no body
    CONN_RESPONSE = 1, // target to link, followed by the checksum block
    P_DOWNLOAD = 2,    // link to target, followed by the download payload
    PDL_RESPONSE = 3,  // target to link, no body
    CLOSE = 4          // link to target, no body
};

constexpr int kHeaderSize = 8;
constexpr std::size_t kKindByte = 0;
constexpr std::size_t kByteOrderByte = 2;  // CONN_RESPONSE: 0 little-endian, else big
constexpr std::size_t kRealSizeByte = 3;   // CONN_RESPONSE: bytes in the target's real
constexpr std::size_t kPayloadSizeAt = 4;  // P_DOWNLOAD: 32-bit payload byte count

constexpr int kChecksumWords = 4;
constexpr int kChecksumSize = kChecksumWords * 4;

// Download entry: 32-bit index, then the value as the target's real.
constexpr std::size_t kIndexSize = 4;
constexpr std::size_t kEntrySizeDouble = kIndexSize + 8;  // real size 8
constexpr std::size_t kEntrySizeSingle = kIndexSize + 4;  // real size 4

inline uint32_t orderU32(uint32_t v, bool swap) { return swap ? __builtin_bswap32(v) : v; }
inline uint64_t orderU64(uint64_t v, bool swap) { return swap ? __builtin_bswap64(v) : v; }

inline void putU32(unsigned char *at, uint32_t v, bool swap) {
    v = orderU32(v, swap);
    std::memcpy(at, &v, sizeof v);
}

inline uint32_t getU32(const unsigned char *at, bool swap) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return orderU32(v, swap);
}

// The double's bit pattern, copied without passing through a floating-point register
// (which could alter a signalling NaN).
inline void putDouble(unsigned char *at, const double *value, bool swap) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    bits = orderU64(bits, swap);
    std::memcpy(at, &bits, sizeof bits);
}

// IEEE single nearest to v (ties to even); values beyond the single range become
// infinities of their sign. The explicit bound keeps the conversion defined.
inline float toSingle(double v) {
    constexpr double kRoundsToInfinity = 0x1.ffffffp127;  // FLT_MAX plus half an ulp
    if (v >= kRoundsToInfinity) return HUGE_VALF;
    if (v <= -kRoundsToInfinity) return -HUGE_VALF;
    return static_cast<float>(v);
}

inline void putSingle(unsigned char *at, double value, bool swap) {
    const float single = toSingle(value);
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    putU32(at, bits, swap);
}

// The value of a download entry as the target holds it (a real of realSize bytes,
// 4 or 8), widened to double: what the target reads back of putSingle or putDouble.
inline double getReal(const unsigned char *at, int realSize, bool swap) {
    if (realSize == 4) return std::bit_cast<float>(getU32(at, swap));
    uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    return std::bit_cast<double>(orderU64(bits, swap));
}

}  // namespace extlink
