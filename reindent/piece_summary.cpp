#include "reindent/piece_summary.h"

#include "reindent/byte_vectors.h"

namespace reindent {
namespace {

constexpr int kNone = -1;  // no previous character on the line

// The first byte in [p, limit) that is one of the stops, or limit.
template <unsigned char... S>
const unsigned char *find(const unsigned char *p, const unsigned char *limit, Stops<S...>) {
#if REINDENT_SSE2
    for (; limit - p >= 16; p += 16) {
        if (unsigned m = stopBits<S...>(load(p)))
            return p + __builtin_ctz(m);
    }
#endif
    while (p < limit && ((*p != S) && ...)) ++p;
    return p;
}

}  // namespace

LineState PieceSummary::apply(const LineState &s) const {
    LineState t = s;
    t.lex = lex;
    t.brace = brace.from(s.brace);
    t.paren = paren.from(s.paren);
    if (setsUpTo >= 0 && s.paren <= static_cast<std::uint64_t>(setsUpTo))
        t.cont = true;
    else if (cleared)
        t.cont = false;
    if (emitted) t.prevBlank = lastBlank;
    t.commentColumn = 0;
    return t;
}

namespace {

// One pass over a piece, line by line as the scanner goes, keeping only what
// carries into later lines. Each of the scanner's states has a step of its own,
// which reads on from p_ and says where the pass goes next; limit_ ends the bytes
// it may look at.
class Lexer {
public:
    Lexer(const unsigned char *begin, const unsigned char *end, const unsigned char *limit, Lex lex, bool strip)
        : p_(begin), end_(end), limit_(limit), lex_(lex), strip_(strip) {}
    PieceSummary run();

private:
    // Where the pass goes on.
    enum class Next : std::uint8_t { Line, Code, Literal, BlockComment, LineComment, LineEnd, Stop };

    Next line();
    Next code();
    Next countRun();
    Next literal();
    Next openComment();
    Next comment();
    Next closeComment();
    Next lineComment();
    Next lineEnd();
    // The step for the line's lexical state.
    Next inState() const {
        switch (lex_) {
        case Lex::Code: return Next::Code;
        case Lex::String:
        case Lex::Char: return Next::Literal;
        case Lex::BlockComment: return Next::BlockComment;
        case Lex::LineComment: return Next::LineComment;
        }
        return Next::Code;
    }
    void clear() {
        cleared_ = true;
        setsUpTo_ = -1;
    }
    // An '=' sets the continuation where the paren depth is 0, which it is from a
    // start depth up to -net, where the walk is at its low.
    void assign() {
        if (!directive_ && paren_.net == paren_.low) setsUpTo_ = -paren_.net;
    }
    void count(unsigned char c);
    // Moves to the first of the stops at or after p_ (or to limit_): the bytes
    // passed over are the line's text, the last of them its previous character.
    // Returns whether there were any.
    template <unsigned char... S>
    bool runTo(Stops<S...> stops) {
        const unsigned char *q = find(p_, limit_, stops);
        if (q == p_) return false;
        prev_ = q[-1];
        p_ = q;
        return true;
    }
    // p_ is at a line end (not at limit_), for the line-end step.
    bool atLineEnd() {
        if (!isLineEnd(*p_)) return false;
        c_ = *p_;
        return true;
    }

    const unsigned char *p_;
    const unsigned char *const end_, *const limit_;
    Lex lex_;
    const bool strip_;
    PieceSummary summary_;  // complete, emitted and lastBlank as the pass goes
    DepthWalk brace_, paren_;
    bool cleared_ = false;
    std::int64_t setsUpTo_ = -1;
    // Per line.
    bool blank_ = false, directive_ = false, openingStar_ = false;
    Escapes escapes_;
    int prev_ = kNone, beforeSlash_ = kNone;
    unsigned char c_ = 0;  // the line end the line-end step handles
};

PieceSummary Lexer::run() {
    for (Next next = Next::Line;;) {
        switch (next) {
        case Next::Line: next = line(); break;
        case Next::Code: next = code(); break;
        case Next::Literal: next = literal(); break;
        case Next::BlockComment: next = comment(); break;
        case Next::LineComment: next = lineComment(); break;
        case Next::LineEnd: next = lineEnd(); break;
        case Next::Stop:
            summary_.lex = lex_;
            summary_.brace = brace_;
            summary_.paren = paren_;
            summary_.cleared = cleared_;
            summary_.setsUpTo = setsUpTo_;
            return summary_;
        }
    }
}

// A line starts: its leading blanks go, and its first byte tells whether it is
// blank and whether it is a directive.
Lexer::Next Lexer::line() {
    if (p_ >= end_) {
        summary_.complete = p_ == end_;
        return Next::Stop;
    }
    while (p_ < limit_ && isBlank(*p_)) ++p_;
    if (p_ == limit_) return Next::Stop;
    blank_ = isLineEnd(*p_);
    directive_ = isDirectiveLine(*p_, lex_, strip_);
    prev_ = beforeSlash_ = kNone;
    escapes_ = {};
    openingStar_ = false;
    return inState();
}

// What a byte that only counts does to the depths and the continuation.
void Lexer::count(unsigned char c) {
    switch (c) {
    case '(': paren_.up(); break;
    case ')': paren_.down(); break;
    case '{':
        brace_.up();
        clear();
        break;
    case '}': brace_.down(); break;
    case '=': assign(); break;
    default: clear();  // ',' or ';'
    }
}

// Code, 16 bytes at a time where the processor can, up to the first byte that
// needs the previous character or ends the line; the bytes that only count are
// taken in order from a mask.
Lexer::Next Lexer::countRun() {
#if REINDENT_SSE2
    while (limit_ - p_ >= 16) {
        const Vector v = load(p_);
        const unsigned stops = stopBits<kQuote, kApostrophe, kBackslash, kSlash, kStar, kLineFeed, kReturn>(v);
        const unsigned take = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16u;
        for (unsigned counts = stopBits<'(', ')', '{', '}', ',', ';', '='>(v) & ((1u << take) - 1); counts;
             counts &= counts - 1)
            count(p_[__builtin_ctz(counts)]);
        if (take > 0) prev_ = isBlank(p_[take - 1]) ? ' ' : p_[take - 1];
        p_ += take;
        if (take < 16) break;
    }
#endif
    const unsigned char *q = p_;
    while (q < limit_ && kCodeClass[*q] == Plain) ++q;
    if (q != p_) {
        prev_ = q[-1];
        p_ = q;
    }
    return p_ == limit_ ? Next::Stop : Next::Code;
}

Lexer::Next Lexer::code() {
    for (;;) {
        if (countRun() == Next::Stop) return Next::Stop;
        unsigned char c = *p_;
        switch (kCodeClass[c]) {
        case Plain: break;
        case Blank: c = ' '; break;  // a blank run is one space (before a ';' none: no matter)
        case Quote:
        case Apostrophe: {
            const bool opens = !escapes_.escape(prev_);
            prev_ = c;
            ++p_;
            if (opens) {
                lex_ = literalOf(c);
                return Next::Literal;
            }
            continue;
        }
        case Backslash: escapes_.backslash(prev_); break;
        case OpenParen:
        case CloseParen:
        case OpenBrace:
        case CloseBrace:
        case Separator:
        case Assign: count(c); break;
        case Star:
            if (opensBlockComment(prev_, c)) return openComment();
            break;
        case Slash:
            if (opensLineComment(prev_, c)) {
                lex_ = Lex::LineComment;
                ++p_;
                return Next::LineComment;
            }
            beforeSlash_ = prev_;
            break;
        case LineEnd: c_ = c; return Next::LineEnd;
        }
        prev_ = c;
        ++p_;
    }
}

// String and character literals, up to the closing quote (unescaped) or the line's end.
Lexer::Next Lexer::literal() {
    const unsigned char quote = closingQuote(lex_);
    for (;; ++p_) {
        if (lex_ == Lex::String)
            runTo(kStringStops);
        else
            runTo(kCharStops);
        if (p_ == limit_) return Next::Stop;
        if (atLineEnd()) return Next::LineEnd;
        const unsigned char c = *p_;
        if (c == kBackslash) {
            escapes_.backslash(prev_);
        } else if (c == quote && !escapes_.escape(prev_)) {
            lex_ = Lex::Code;
            prev_ = c;
            ++p_;
            return Next::Code;
        }
        prev_ = c;
    }
}

// Code met "/*", p_ at the '*'. Kept, the comment goes on as the block comment
// state; stripped, it is skipped up to the first "*/" whose '*' is not the
// opening one.
Lexer::Next Lexer::openComment() {
    if (!strip_) {
        lex_ = Lex::BlockComment;
        prev_ = kStar;
        openingStar_ = true;
        ++p_;
        return Next::BlockComment;
    }
    const unsigned char *body = p_ + 1, *q = body;
    for (;;) {
        q = find(q, limit_, Stops<kSlash>{});
        if (q == limit_) return Next::Stop;
        if (closesBlockComment(q[-1], q == body, kSlash)) break;
        ++q;
    }
    p_ = q + 1;
    lex_ = Lex::Code;
    if (beforeSlash_ == kNone) return Next::Line;  // nothing before it: a line starts here, none was emitted
    if (p_ == limit_) return Next::Stop;
    // A comment between two characters of code leaves a space.
    prev_ = strippedCommentLeavesSpace(beforeSlash_, *p_) ? ' ' : beforeSlash_;
    return Next::Code;
}

// A block comment, kept, up to its end or the line's.
Lexer::Next Lexer::comment() {
    for (;;) {
        if (runTo(kCommentStops)) openingStar_ = false;
        if (p_ == limit_) return Next::Stop;
        if (atLineEnd()) return Next::LineEnd;
        const unsigned char c = *p_++;
        if (closesBlockComment(prev_, openingStar_, c)) return closeComment();
        prev_ = c;
        openingStar_ = false;
    }
}

// The kept comment's closing '/' has been read: blanks after it go, and text
// after them starts the next line.
Lexer::Next Lexer::closeComment() {
    lex_ = Lex::Code;
    while (p_ < limit_ && isBlank(*p_)) ++p_;
    if (p_ == limit_) return Next::Stop;
    if (atLineEnd()) return Next::LineEnd;
    summary_.emitted = true;
    summary_.lastBlank = false;
    return Next::Line;
}

Lexer::Next Lexer::lineComment() {
    p_ = find(p_, limit_, kLineCommentStops);
    if (p_ == limit_) return Next::Stop;
    c_ = *p_;
    lex_ = Lex::Code;
    return Next::LineEnd;
}

// The line end c_ at p_: a second one of the other kind belongs to it; in code,
// white space after a blank line goes. Then the line is emitted.
Lexer::Next Lexer::lineEnd() {
    ++p_;
    if (p_ == limit_) return Next::Stop;
    if (pairsWith(c_, *p_)) {
        if (++p_ == limit_) return Next::Stop;
    }
    if (lex_ == Lex::Code && blank_) {
        while (isWhite(*p_))
            if (++p_ == limit_) return Next::Stop;
    }
    summary_.emitted = true;
    summary_.lastBlank = blank_;
    return Next::Line;
}

}  // namespace

PieceSummary summarize(const unsigned char *begin, const unsigned char *end, const unsigned char *limit, Lex lex,
                       bool strip) {
    return Lexer(begin, end, limit, lex, strip).run();
}

}  // namespace reindent
