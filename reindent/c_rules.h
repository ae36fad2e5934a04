// The rules of C that the re-indenter follows, in one place for its two lexers: the
// scanner (scan.cpp), which builds the lines, and the piece lexer
// (piece_summary.cpp), which only foresees the states the lines start in. Each
// decides here what opens and closes a comment, a string and a character literal,
// what a backslash escapes, what makes a preprocessor line and which bytes end a
// run of text that needs no decision, so that the two cannot drift apart: the
// threaded re-indenter uses the piece lexer's foresight only where it agrees with
// the scanner, so a rule that differed would cost speed without a failing test.
#pragma once

#include <array>
#include <cstdint>

namespace reindent {

// The bytes the rules name.
inline constexpr unsigned char kSlash = '/';      // a comment's first and a block comment's last byte
inline constexpr unsigned char kStar = '*';       // a block comment's second and last but one
inline constexpr unsigned char kQuote = '"';      // opens and closes a string literal
inline constexpr unsigned char kApostrophe = '\'';  // opens and closes a character literal
inline constexpr unsigned char kBackslash = '\\';   // escapes a quote
inline constexpr unsigned char kDirective = '#';    // first byte of a preprocessor line
inline constexpr unsigned char kLineFeed = '\n';
inline constexpr unsigned char kReturn = '\r';

inline bool isBlank(int c) { return c == ' ' || c == '\t'; }
inline bool isLineEnd(int c) { return c == kLineFeed || c == kReturn; }
// White space as the blank-line rule skips it.
inline bool isWhite(int c) { return isBlank(c) || isLineEnd(c) || c == '\v' || c == '\f'; }
// A line end `d` right after the line end `c` belongs to it when it is the other kind
// (CR LF or LF CR); two equal ones are two lines.
inline bool pairsWith(int c, int d) { return isLineEnd(c) && isLineEnd(d) && c != d; }

// The lexical states.
enum class Lex : std::uint8_t { Code, BlockComment, LineComment, String, Char };

// What a byte means in code.
enum CodeClass : std::uint8_t {
    Plain, Blank, Quote, Apostrophe, Backslash, OpenParen, CloseParen, OpenBrace,
    CloseBrace, Separator, Assign, Star, Slash, LineEnd
};

constexpr std::array<std::uint8_t, 256> makeCodeClasses() {
    std::array<std::uint8_t, 256> t{};
    t[' '] = t['\t'] = Blank;
    t[kQuote] = Quote;
    t[kApostrophe] = Apostrophe;
    t[kBackslash] = Backslash;
    t['('] = OpenParen;
    t[')'] = CloseParen;
    t['{'] = OpenBrace;
    t['}'] = CloseBrace;
    t[','] = t[';'] = Separator;
    t['='] = Assign;
    t[kStar] = Star;
    t[kSlash] = Slash;
    t[kLineFeed] = t[kReturn] = LineEnd;
    return t;
}

inline constexpr std::array<std::uint8_t, 256> kCodeClass = makeCodeClasses();

// In code, after the previous character `prev` of the line's text (-1: none).
inline bool opensBlockComment(int prev, int c) { return prev == kSlash && c == kStar; }
inline bool opensLineComment(int prev, int c) { return prev == kSlash && c == kSlash; }
// A quote opens the literal it starts unless a backslash escapes it.
inline Lex literalOf(int quote) { return quote == kQuote ? Lex::String : Lex::Char; }

// In a literal: its closing quote, unless escaped.
inline unsigned char closingQuote(Lex literal) { return literal == Lex::String ? kQuote : kApostrophe; }

// In a block comment: a '/' after a '*' closes it, unless that '*' is the opening's
// own ("/*/" closes nothing).
inline bool closesBlockComment(int prev, bool prevIsOpeningStar, int c) {
    return c == kSlash && prev == kStar && !prevIsOpeningStar;
}

// A line comment closes at the line's end, and so does nothing else; a block comment
// goes on over line ends.

// Backslashes: one escapes the quote behind it when it ends a run of odd length.
struct Escapes {
    bool odd = false;  // the backslash last seen ends a run of odd length
    // A backslash after `prev`.
    void backslash(int prev) { odd = prev == kBackslash ? !odd : true; }
    bool escape(int prev) const { return odd && prev == kBackslash; }
};

// A line whose first byte is '#' is a preprocessor line (no indentation, and its '='
// sets no continuation), unless it starts inside a block comment that is kept:
// then it is the comment's text.
inline bool isDirectiveLine(int first, Lex lex, bool strip) {
    return first == kDirective && (lex != Lex::BlockComment || strip);
}

// A stripped block comment that stood between the byte `before` it and the byte
// `after` it (-1: none) leaves a space, as it is a blank to the compiler ("int/**/x"
// is not "intx"), unless a blank stands there already or the blank rule would drop it
// (a ';' or the line's end follows).
inline bool strippedCommentLeavesSpace(int before, int after) {
    return before != ' ' && after >= 0 && after != ';' && !isBlank(after) && !isLineEnd(after);
}

// The bytes that end a run of text needing no decision, per state, as a list for
// the vector searches: a kept block comment's at its closing '/' or the line's end,
// a line comment's at the line's end, a literal's at its quote, a backslash or the
// line's end.
template <unsigned char... S>
struct Stops {};
inline constexpr Stops<kSlash, kLineFeed, kReturn> kCommentStops{};
inline constexpr Stops<kLineFeed, kReturn> kLineCommentStops{};
inline constexpr Stops<kQuote, kBackslash, kLineFeed, kReturn> kStringStops{};
inline constexpr Stops<kApostrophe, kBackslash, kLineFeed, kReturn> kCharStops{};

}  // namespace reindent
