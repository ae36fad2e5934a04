// One write of a whole line to a stream that only this caller uses.
#pragma once

#include <cstdio>
#include <cstring>

namespace reindent {

// No locking: the stream is the caller's alone. A line that fits the stream's
// buffer goes straight into it, as the C library's own putc does; a general fwrite
// costs more than the copy, once per line. An unbuffered or line-buffered stream
// takes the fwrite path. An unbuffered stream may count a failed write as done; its
// error flag tells.
inline bool writeLine(std::FILE *out, const void *line, std::size_t n) {
#ifdef __GLIBC__
    if (static_cast<std::size_t>(out->_IO_write_end - out->_IO_write_ptr) > n) {
        std::memcpy(out->_IO_write_ptr, line, n);
        out->_IO_write_ptr += n;
        return !ferror_unlocked(out);
    }
#endif
    return fwrite_unlocked(line, 1, n, out) == n && !ferror_unlocked(out);
}

}  // namespace reindent
