// The scanner behind indentSource: one pass over a C text with one character of
// look-ahead, building each output line and handing it on whole. It runs over a
// stream (indentSource's single-threaded path, with the process's buffers), or over
// a text in memory from a line start whose state is given, up to a given position
// (the threaded path: each piece of a large file on its own thread, with buffers
// of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "reindent/c_rules.h"
#include "reindent/copy_bytes.h"
#include "reindent/indent.h"

namespace reindent {

// What the scanner carries from one line into the next, as it stands when a line
// starts. Everything else is per line.
struct LineState {
    Lex lex = Lex::Code;
    std::uint64_t brace = 0, paren = 0;
    bool cont = false;
    bool prevBlank = true;       // the last line emitted was blank (true before the first)
    std::size_t commentColumn = 0;  // where a block comment's continuation lines align

    // The same future for the same bytes: the comment column counts only inside a
    // block comment.
    bool sameAs(const LineState &o) const {
        return lex == o.lex && brace == o.brace && paren == o.paren && cont == o.cont &&
               prevBlank == o.prevBlank && (lex != Lex::BlockComment || commentColumn == o.commentColumn);
    }
};

// Why there are no more bytes.
enum class TextEnd : std::uint8_t {
    Input,       // the input has ended
    ReadFailed,  // reading the input failed (errno told why)
    NoMemory,    // there was no memory for more of it
    Piece,       // the bytes at hand have ended; the text goes on behind them
};

// A text in memory: the bytes at hand, then an end.
struct Text {
    const unsigned char *bytes = nullptr;
    std::size_t size = 0;
    TextEnd end = TextEnd::Input;
};

// How a scan ended.
enum class Outcome : std::uint8_t {
    Done,         // the input was read to its end and every line written
    WriteFailed,  // writing a line failed (errno tells why; ENOMEM: no memory for a line)
    ReadFailed,   // reading the input failed (errno tells why)
    Stopped,      // at the first line start at or after the position to stop at
    Overran,      // the bytes at hand ended before that line start
};

// indentSource's result for how the scan of a whole text ended.
constexpr int indentResult(Outcome o) {
    return o == Outcome::Done ? INDENT_OK : o == Outcome::ReadFailed ? INDENT_READ_FAILED : INDENT_WRITE_FAILED;
}

// Where finished lines go; `line` has kLinePad readable bytes behind its n bytes.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual bool put(const unsigned char *line, std::size_t n) = 0;
};

// A scanner's own buffers: the read block and the line buffer. The stream path
// uses one set for the process; each worker thread has its own.
struct ScanBuffers {
    ScanBuffers() = default;
    ScanBuffers(const ScanBuffers &) = delete;
    ScanBuffers &operator=(const ScanBuffers &) = delete;
    ~ScanBuffers() { delete[] line; }

    alignas(kCopyAlignment) unsigned char read[INDENT_BLOCK_SIZE + 1 + 16];  // + sentinel + vector overread
    unsigned char *line = nullptr;
    std::size_t lineCapacity = 0;
};

// A scan over a text in memory, from the line start at `from`, whose state is
// `start`, to the first line start at or after `stopAt`. Positions count bytes of
// the text.
struct ScanRun {
    Text text;
    std::size_t from = 0;
    std::size_t stopAt = SIZE_MAX;
    LineState start;
    std::FILE *out = nullptr;  // lines go here ...
    LineSink *sink = nullptr;  // ... or here
    bool strip = false;
    ScanBuffers *buffers = nullptr;
};

struct ScanEnd {
    Outcome outcome;
    LineState state;        // at the line start where it stopped
    std::size_t position;  // of that line start
};

ScanEnd scanText(const ScanRun &run);

// The whole of `in` to `out`, with the process's buffers: indentSource on one
// thread.
Outcome scanStream(std::FILE *in, std::FILE *out, bool strip);

}  // namespace reindent
