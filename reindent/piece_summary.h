// What a piece of a text does to the state its lines start with, found without
// building any line: a lexer that follows the scanner's states, depths,
// continuation and blank-line flag only. The parallel driver composes these
// summaries to foresee the state at each piece's start, so that the pieces can be
// re-indented at the same time. A foresight is checked against the scanner's own
// state before its lines are used, so a summary that is wrong costs time, never
// output.
#pragma once

#include <algorithm>
#include <cstdint>

#include "reindent/scan.h"

namespace reindent {

// A depth that never goes below 0 (a step down at 0 is lost), walked over a piece:
// its steps sum to `net` and their running sums reach down to `low` (0 or less), so
// that a walk from d ends at max(d + low, 0) + net - low.
struct DepthWalk {
    std::int64_t net = 0, low = 0;
    void up() { ++net; }
    void down() {
        if (--net < low) low = net;
    }
    std::uint64_t from(std::uint64_t d) const {
        const auto x = static_cast<std::int64_t>(d);  // a count of bytes: far below 2^63
        return static_cast<std::uint64_t>(std::max(x + low, std::int64_t{0}) + net - low);
    }
};

struct PieceSummary {
    bool complete = false;  // a line starts exactly at the piece's end
    Lex lex = Lex::Code;    // in this state
    DepthWalk brace, paren;
    bool cleared = false;         // a ',', ';' or '{' in code clears the continuation
    std::int64_t setsUpTo = -1;   // after the last of those, an '=' sets it from a start
                                  // paren depth up to this (-1: none does)
    bool emitted = false;         // a line was emitted (or dropped as blank)
    bool lastBlank = false;       // the last of them was blank

    // The state at the piece's end from the state `s` at its start, whose lexical
    // state is the one the summary was made from. Not for a block comment at the
    // end when comments are kept: its column is not known here.
    LineState apply(const LineState &s) const;
};

// Summarises the piece [begin, end) from a line start in state `lex`; the scanner's
// look-ahead may read up to `limit` (the byte at `end`, for a piece that others
// follow). Incomplete when the piece's lines would need bytes at or past `limit`.
PieceSummary summarize(const unsigned char *begin, const unsigned char *end, const unsigned char *limit, Lex lex,
                       bool strip);

}  // namespace reindent
