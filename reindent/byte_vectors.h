// 16 bytes at a time where the processor has SSE2 (REINDENT_SSE2): the loads and
// byte tests the scanner and the piece lexer share. REINDENT_PORTABLE builds the
// byte-by-byte forms instead.
#pragma once

#if defined(__SSE2__) && !defined(REINDENT_PORTABLE)
#include <emmintrin.h>
#define REINDENT_SSE2 1
#endif

namespace reindent {

#if REINDENT_SSE2
using Vector = __m128i;
inline Vector load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const Vector *>(p)); }
inline void store(unsigned char *w, Vector v) { _mm_storeu_si128(reinterpret_cast<Vector *>(w), v); }
inline Vector equal(Vector v, unsigned char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c))); }
// One bit per byte, bit 0 the first.
inline unsigned bits(Vector v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// The bytes of v that are one of Stops.
template <unsigned char... Stops>
inline unsigned stopBits(Vector v) {
    return bits((equal(v, Stops) | ...));
}
#endif

}  // namespace reindent
