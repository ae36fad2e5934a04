// The external-mode protocol from the target's side: what tgtsim receives and sends.
//
//   header   | kind | (none) | byte order | real size | payload size (32 bits) |
//   byte       0      1        2            3           4..7
//
// CONN_RESPONSE carries the byte order (0 little-endian, 1 big-endian) and the real
// size, followed by the four checksum words; P_DOWNLOAD carries the payload size,
// followed by its entries: a 32-bit index and the value as the target's real. Every
// multi-byte field travels in the target's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tgtsim {

enum MessageKind : uint8_t {
    CONNECTION = 0,
    CONN_RESPONSE = 1,
    P_DOWNLOAD = 2,
    PDL_RESPONSE = 3,
    CLOSE = 4
};

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kKindByte = 0;
constexpr std::size_t kByteOrderByte = 2;
constexpr std::size_t kRealSizeByte = 3;
constexpr std::size_t kPayloadSizeAt = 4;
constexpr int kChecksumWords = 4;
constexpr std::size_t kIndexSize = 4;

// The host is little-endian; a big-endian target reverses each multi-byte field.
inline uint32_t loadU32(const unsigned char *at, bool bigEndian) {
    uint32_t v;
    std::memcpy(&v, at, sizeof v);
    return bigEndian ? __builtin_bswap32(v) : v;
}

inline void storeU32(unsigned char *at, uint32_t v, bool bigEndian) {
    if (bigEndian) v = __builtin_bswap32(v);
    std::memcpy(at, &v, sizeof v);
}

// The value of an entry as the target holds it: its real, widened to double.
inline double loadReal(const unsigned char *at, int realSize, bool bigEndian) {
    if (realSize == 4) {
        const uint32_t bits = loadU32(at, bigEndian);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    if (bigEndian) bits = __builtin_bswap64(bits);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace tgtsim
