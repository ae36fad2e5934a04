// One write of a whole line to a stream that only this caller uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "reindent/byte_vectors.h"
#include "reindent/copy_bytes.h"

namespace reindent {

// Readable bytes that writeLinePadded needs behind a line: it copies whole 16-byte
// vectors, reading up to 15 bytes past the line's end.
constexpr std::size_t kLinePad = 16;
// Lines up to this long take the vector copy.
constexpr std::size_t kShortLine = 128;

// No locking: the stream is the caller's alone. A line that fits the stream's
// buffer goes straight into it, as the C library's own putc does; a general fwrite
// costs more than the copy, once per line. An unbuffered or line-buffered stream
// takes the fwrite path. An unbuffered stream may count a failed write as done; its
// error flag tells.
inline bool writeLine(std::FILE *out, const void *line, std::size_t n) {
#ifdef __GLIBC__
    if (static_cast<std::size_t>(out->_IO_write_end - out->_IO_write_ptr) > n) {
        copyBytes(out->_IO_write_ptr, line, n);
        out->_IO_write_ptr += n;
        return !ferror_unlocked(out);
    }
#endif
    return fwrite_unlocked(line, 1, n, out) == n && !ferror_unlocked(out);
}

// The same for a line that has kLinePad readable bytes behind it: a short line is
// copied with a few 16-byte vector stores instead of a call to the C library's
// copy; the stores may run past the line's end, but only into the free room of the
// stream's buffer, which later lines overwrite.
inline bool writeLinePadded(std::FILE *out, const unsigned char *line, std::size_t n) {
#if defined(__GLIBC__) && REINDENT_SSE2
    if (n <= kShortLine && static_cast<std::size_t>(out->_IO_write_end - out->_IO_write_ptr) >= kShortLine) {
        auto *w = reinterpret_cast<unsigned char *>(out->_IO_write_ptr);
        for (std::size_t i = 0; i < n; i += sizeof(Vector)) store(w + i, load(line + i));
        out->_IO_write_ptr += n;
        return !ferror_unlocked(out);
    }
#endif
    return writeLine(out, line, n);
}

// Lines that lie one after another in memory, line i being lengths[i] bytes: as
// many as fit the free room of a fully buffered stream go in with one copy, which
// to the stream is what one write per line is; a line that does not fit, or any
// line to an unbuffered or line-buffered stream, goes through writeLine.
inline bool writeLines(std::FILE *out, const unsigned char *data, const std::uint32_t *lengths, std::size_t count) {
    for (std::size_t i = 0; i < count;) {
#ifdef __GLIBC__
        const auto room = static_cast<std::size_t>(out->_IO_write_end - out->_IO_write_ptr);
        std::size_t total = 0, j = i;
        while (j < count && total + lengths[j] < room) total += lengths[j++];
        if (j > i) {
            copyBytes(out->_IO_write_ptr, data, total);
            out->_IO_write_ptr += total;
            if (ferror_unlocked(out)) return false;
            data += total;
            i = j;
            continue;
        }
#endif
        if (!writeLine(out, data, lengths[i])) return false;
        data += lengths[i++];
    }
    return true;
}

}  // namespace reindent
