// indentSource on several threads, for large files: a thread reads the text in
// pieces that end where a line starts; each piece's lines are built on a worker
// thread from the state foreseen for its start, and written in order, one write per
// line, by the calling thread once the state before them is known to be that one,
// as the worker finishes them, stretch by stretch. Where a foresight fails, or a
// worker has not begun or makes no progress, the calling thread re-indents from the
// last state known itself, so the output is always exactly what the
// single-threaded scanner writes.
#pragma once

#include <cstddef>
#include <cstdio>

namespace reindent {

struct ParallelOptions {
    std::size_t pieceSize = std::size_t{1} << 17;  // bytes read before a piece may end
    // Workers, and with two or more one thread more that reads; 0 runs the pieces
    // on the calling thread, which then reads too.
    unsigned threads = 0;
    // Input bytes read ahead of the lines written, at most (roughly: a piece is
    // read whole); once that far ahead, the reading waits for half of them to be
    // written. 0: two pieces per worker. Few pieces in memory at a time keep their
    // buffers in use, which is faster than new memory for each.
    std::size_t maxAhead = 0;
    // A worker builds a piece's lines in stretches of at least this many bytes (and
    // at most 16 a piece), after each of which the calling thread can write them.
    std::size_t stretch = std::size_t{16} << 10;
    // The calling thread overtakes a worker that makes no progress for this many
    // times the time a stretch has taken on average.
    double patience = 2;
};

// What happened, for tests.
struct ParallelStats {
    std::size_t pieces = 0;     // read
    std::size_t foreseen = 0;   // whose state was foreseen right
};

// As indentSource; read errors keep their errno up to the return.
int indentParallel(std::FILE *in, std::FILE *out, bool strip, const ParallelOptions &options,
                   ParallelStats *stats = nullptr);

// The worker threads indentSource would use for `in`: none unless it is a
// regular file large enough for threads to pay.
unsigned parallelThreadsFor(std::FILE *in);

}  // namespace reindent
