// Copies of more than a few kilobytes at full speed, whatever the alignment, and
// into memory that other threads read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reindent/byte_vectors.h"

namespace reindent {

// The C library copies blocks above about 2 KB with the processor's string move;
// on some processors that runs at a tenth of its speed when the target lies a few
// bytes past the source's 64-byte alignment, as a line's or a piece's bytes often
// do. Chunks this small take the library's vector loop instead.
constexpr std::size_t kCopyChunk = 2048;

// Blocks read from a stream land at this alignment, as the stream's own buffer is.
constexpr std::size_t kCopyAlignment = 64;

inline void copyBytes(void *to, const void *from, std::size_t n) {
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    while (n) {
        std::size_t k = n < kCopyChunk ? n : kCopyChunk;
        // Knowing the bound, the compiler would emit a string move of its own.
        asm("" : "+r"(k));
        std::memcpy(d, s, k);
        d += k;
        s += k;
        n -= k;
    }
}

// A copy into memory that other threads read, and will read next: stores that
// bypass the cache. An ordinary store must first take each line of 64 bytes from
// the caches of the processors that last read it, which between processors here
// costs up to ten times the copy itself. The bytes are visible to other threads
// once the copy has returned.
inline void streamBytes(void *to, const void *from, std::size_t n) {
#if REINDENT_SSE2
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(d) % 16) % 16;
    if (n < head + 64) {
        copyBytes(d, s, n);
        return;
    }
    copyBytes(d, s, head);
    d += head;
    s += head;
    n -= head;
    for (; n >= 64; n -= 64, d += 64, s += 64)
        for (int i = 0; i < 64; i += 16) _mm_stream_si128(reinterpret_cast<Vector *>(d + i), load(s + i));
    _mm_sfence();
    copyBytes(d, s, n);
#else
    copyBytes(to, from, n);
#endif
}

}  // namespace reindent
