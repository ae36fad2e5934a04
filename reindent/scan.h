// The scanner behind indentSource, run over a stretch of a text: from a line start
// whose state is given, over bytes that come from memory, into lines kept in
// memory. The parallel driver re-indents the pieces of a large file this way, each
// on its own thread with its own buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "reindent/copy_bytes.h"
#include "reindent/indent.h"

namespace reindent {

// What a byte means in code, to the scanner and to the lexer that foresees its
// states.
enum CodeClass : std::uint8_t {
    Plain, Blank, Quote, Apostrophe, Backslash, OpenParen, CloseParen, OpenBrace,
    CloseBrace, Separator, Assign, Star, Slash, LineEnd
};

constexpr std::array<std::uint8_t, 256> makeCodeClasses() {
    std::array<std::uint8_t, 256> t{};
    t[' '] = t['\t'] = Blank;
    t['"'] = Quote;
    t['\''] = Apostrophe;
    t['\\'] = Backslash;
    t['('] = OpenParen;
    t[')'] = CloseParen;
    t['{'] = OpenBrace;
    t['}'] = CloseBrace;
    t[','] = t[';'] = Separator;
    t['='] = Assign;
    t['*'] = Star;
    t['/'] = Slash;
    t['\n'] = t['\r'] = LineEnd;
    return t;
}

inline constexpr std::array<std::uint8_t, 256> kCodeClass = makeCodeClasses();

inline bool isBlank(int c) { return c == ' ' || c == '\t'; }
inline bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
// White space as the blank-line rule skips it.
inline bool isWhite(int c) { return isBlank(c) || isLineEnd(c) || c == '\v' || c == '\f'; }

// The scanner's lexical states.
enum class Lex : std::uint8_t { Code, BlockComment, LineComment, String, Char };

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

// Bytes of the text in order, a stretch at a time, then an end.
class ByteSource {
public:
    // The text's end, a failed read, only this piece's end, or no memory for more.
    enum class End { Input, ReadFailed, Piece, NoMemory };
    virtual ~ByteSource() = default;
    // Copies up to `capacity` next bytes to `to`; returns how many, 0 at the end.
    virtual std::size_t read(unsigned char *to, std::size_t capacity) = 0;
    // What the end reached means.
    virtual End end() const = 0;
};

// Where finished lines go; `line` has kLinePad readable bytes behind its n bytes.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual bool put(const unsigned char *line, std::size_t n) = 0;
};

// A scanner's own buffers: the read block and the line buffer. indentSource uses
// one set for the process; each worker thread has its own, and a stage for the
// lines it builds for a piece.
struct ScanBuffers {
    ScanBuffers() = default;
    ScanBuffers(const ScanBuffers &) = delete;
    ScanBuffers &operator=(const ScanBuffers &) = delete;
    ~ScanBuffers() {
        delete[] line;
        delete[] stage;
    }

    alignas(kCopyAlignment) unsigned char read[INDENT_BLOCK_SIZE + 1 + 16];  // + sentinel + vector overread
    unsigned char *line = nullptr;
    std::size_t lineCapacity = 0;
    unsigned char *stage = nullptr;
    std::size_t stageCapacity = 0;
};

// Results of scanText besides the INDENT_ ones.
constexpr int kScanStopped = 5;  // stopped at a line start at or after the stop position
constexpr int kScanOverran = 6;  // the source's piece ended before such a line start

struct ScanRun {
    ByteSource *source = nullptr;
    std::FILE *out = nullptr;   // lines go here ...
    LineSink *sink = nullptr;   // ... or here
    bool strip = false;
    LineState start;
    std::uint64_t startPosition = 0;       // the text position of the source's first byte
    std::uint64_t stopAt = UINT64_MAX;     // stop at the first line start at or after it
    ScanBuffers *buffers = nullptr;
};

struct ScanEnd {
    int result;
    LineState state;        // at the line start where it stopped
    std::uint64_t position;  // of that line start
};

ScanEnd scanText(const ScanRun &run);

}  // namespace reindent
