#include "reindent/piece_summary.h"

#include "reindent/byte_vectors.h"

namespace reindent {
namespace {

constexpr int kNone = -1;  // no previous character on the line

// The first byte in [p, limit) that is one of Stops, or limit.
template <unsigned char... Stops>
const unsigned char *find(const unsigned char *p, const unsigned char *limit) {
#if REINDENT_SSE2
    for (; limit - p >= 16; p += 16) {
        if (unsigned m = stopBits<Stops...>(load(p)))
            return p + __builtin_ctz(m);
    }
#endif
    while (p < limit && ((*p != Stops) && ...)) ++p;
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

// One pass over the piece, line by line as the scanner goes, keeping only what
// carries into later lines. The labels are the scanner's states; each reads on
// from p, and `limit` ends the bytes it may look at.
PieceSummary summarize(const unsigned char *begin, const unsigned char *end, const unsigned char *limit, Lex lex,
                       bool strip) {
    PieceSummary s;
    const unsigned char *p = begin;
    DepthWalk brace, paren;
    bool cleared = false;
    std::int64_t setsUpTo = -1;
    // Per line.
    bool blank = false, directive = false, parity = false, openingStar = false;
    int prev = kNone, beforeSlash = kNone;
    unsigned char c = 0;
    // ',', ';' and '{' end a continuation; '=' starts one where the paren depth is
    // 0, which it is, from a start depth up to -net, where the walk is at its low.
    auto clear = [&] {
        cleared = true;
        setsUpTo = -1;
    };
    auto assign = [&] {
        if (!directive && paren.net == paren.low) setsUpTo = -paren.net;
    };

line:
    if (p >= end) {
        s.complete = p == end;
        goto done;
    }
    while (p < limit && isBlank(*p)) ++p;
    if (p == limit) goto done;
    blank = isLineEnd(*p);
    // '=' sets no continuation on a line whose buffer starts with '#': one of code,
    // string or character text that starts with it (it has no indentation).
    directive = *p == '#' && (lex != Lex::BlockComment || strip);
    prev = beforeSlash = kNone;
    parity = openingStar = false;
    switch (lex) {
    case Lex::Code: goto code;
    case Lex::String:
    case Lex::Char: goto literal;
    case Lex::BlockComment: goto comment;
    case Lex::LineComment: goto lineComment;
    }

code:
    for (;;) {
#if REINDENT_SSE2
        // 16 bytes at a time up to the first that needs the previous character or
        // ends the line; the bytes that only count are taken in order from a mask.
        while (limit - p >= 16) {
            const Vector v = load(p);
            const unsigned stops = stopBits<'"', '\'', '\\', '/', '*', '\n', '\r'>(v);
            const unsigned take = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16u;
            for (unsigned counts = stopBits<'(', ')', '{', '}', ',', ';', '='>(v) & ((1u << take) - 1); counts;
                 counts &= counts - 1) {
                switch (p[__builtin_ctz(counts)]) {
                case '(': paren.up(); break;
                case ')': paren.down(); break;
                case '{':
                    brace.up();
                    clear();
                    break;
                case '}': brace.down(); break;
                case '=': assign(); break;
                default: clear();  // ',' or ';'
                }
            }
            if (take > 0) prev = isBlank(p[take - 1]) ? ' ' : p[take - 1];
            p += take;
            if (take < 16) break;
        }
#endif
        const unsigned char *q = p;
        while (q < limit && kCodeClass[*q] == Plain) ++q;
        if (q != p) {
            prev = q[-1];
            p = q;
        }
        if (p == limit) goto done;
        c = *p;
        switch (kCodeClass[c]) {
        case Plain: break;
        case Blank: c = ' '; break;  // a blank run is one space (before a ';' none: no matter)
        case Quote:
        case Apostrophe: {
            const bool opens = !(parity && prev == '\\');
            prev = c;
            ++p;
            if (opens) {
                lex = c == '"' ? Lex::String : Lex::Char;
                goto literal;
            }
            continue;
        }
        case Backslash: parity = prev == '\\' ? !parity : true; break;
        case OpenParen: paren.up(); break;
        case CloseParen: paren.down(); break;
        case OpenBrace:
            brace.up();
            clear();
            break;
        case CloseBrace: brace.down(); break;
        case Separator: clear(); break;
        case Assign: assign(); break;
        case Star:
            if (prev == '/') goto openComment;
            break;
        case Slash:
            if (prev == '/') {
                lex = Lex::LineComment;
                ++p;
                goto lineComment;
            }
            beforeSlash = prev;
            break;
        case LineEnd: goto lineEnd;
        }
        prev = c;
        ++p;
    }

literal : {
    const unsigned char quote = lex == Lex::String ? '"' : '\'';
    for (;; ++p) {
        if (p == limit) goto done;
        c = *p;
        if (isLineEnd(c)) goto lineEnd;
        if (c == '\\') {
            parity = prev == '\\' ? !parity : true;
        } else if (c == quote && !(parity && prev == '\\')) {
            lex = Lex::Code;
            prev = c;
            ++p;
            goto code;
        }
        prev = c;
    }
}

openComment:
    if (!strip) {
        lex = Lex::BlockComment;
        prev = '*';
        openingStar = true;
        ++p;
        goto comment;
    }
    {
        // Stripped up to the first "*/" whose '*' is not the opening one.
        const unsigned char *body = p + 1, *q = body;
        for (;;) {
            q = find<'/'>(q, limit);
            if (q == limit) goto done;
            if (q > body && q[-1] == '*') break;
            ++q;
        }
        p = q + 1;
    }
    lex = Lex::Code;
    if (beforeSlash == kNone) goto line;  // nothing before it: a line starts here, none was emitted
    if (p == limit) goto done;
    // A comment between two characters of code leaves a space.
    prev = beforeSlash != ' ' && *p != ';' && !isBlank(*p) && !isLineEnd(*p) ? ' ' : beforeSlash;
    goto code;

comment:
    for (;;) {
        const unsigned char *q = find<'/', '\n', '\r'>(p, limit);
        if (q != p) {
            prev = q[-1];
            openingStar = false;
            p = q;
        }
        if (p == limit) goto done;
        c = *p;
        if (isLineEnd(c)) goto lineEnd;
        ++p;
        if (prev == '*' && !openingStar) {
            lex = Lex::Code;
            while (p < limit && isBlank(*p)) ++p;
            if (p == limit) goto done;
            if (isLineEnd(*p)) {
                c = *p;
                goto lineEnd;
            }
            s.emitted = true;  // text behind the comment starts the next line
            s.lastBlank = false;
            goto line;
        }
        prev = '/';
        openingStar = false;
    }

lineComment:
    p = find<'\n', '\r'>(p, limit);
    if (p == limit) goto done;
    c = *p;
    lex = Lex::Code;

lineEnd:
    ++p;
    if (p == limit) goto done;
    if ((c == '\r' && *p == '\n') || (c == '\n' && *p == '\r')) {
        if (++p == limit) goto done;
    }
    if (lex == Lex::Code && blank) {
        while (isWhite(*p))
            if (++p == limit) goto done;
    }
    s.emitted = true;
    s.lastBlank = blank;
    goto line;

done:
    s.lex = lex;
    s.brace = brace;
    s.paren = paren;
    s.cleared = cleared;
    s.setsUpTo = setsUpTo;
    return s;
}

}  // namespace reindent
