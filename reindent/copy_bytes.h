// Copies of more than a few kilobytes at full speed, whatever the alignment.
#pragma once

#include <cstddef>
#include <cstring>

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

}  // namespace reindent
