// indentSource on several threads, for large files. The calling thread maps the
// whole text (or reads it into memory, where it cannot be mapped) and cuts it into
// pieces where a line starts; workers foresee the state each piece starts in (the
// states chained in order from what each piece does to them) and re-indent the
// pieces in parallel into buffers of their own; the calling thread writes them in
// order, one write per line, once the state before a piece is known to be the one
// foreseen for it, and re-indents any other piece itself. So the output is always
// exactly what the single-threaded scanner writes.
#pragma once

#include <cstddef>
#include <cstdio>

#include "reindent/scan.h"

namespace reindent {

struct ParallelOptions {
    std::size_t pieceSize = std::size_t{1} << 17;  // bytes before a piece may end
    // Workers; 0 runs their tasks on the calling thread, which then waits for none.
    unsigned threads = 0;
};

// What happened, for tests.
struct ParallelStats {
    std::size_t pieces = 0;    // cut
    std::size_t foreseen = 0;  // whose lines a worker built from the state foreseen right
};

// As indentSource (Done, WriteFailed or ReadFailed); a read error keeps its errno
// up to the return.
Outcome indentParallel(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &options,
                   ParallelStats *stats = nullptr);

// The worker threads indentSource would use for `in`: none unless it is a
// regular file large enough for threads to pay.
unsigned parallelThreadsFor(std::FILE *in);

}  // namespace reindent
