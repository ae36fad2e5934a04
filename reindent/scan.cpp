// The re-indenter's scanner: one pass over the input bytes with one character of
// look-ahead, building each output line in the line buffer and writing it whole.
//
// Speed comes from the shape of the inner loops: the read buffer carries a
// line-feed sentinel behind its last byte, and every state stops at a line feed, so
// the runs of bytes that need no decision (identifiers, comment and string text) are
// copied by tight loops without a bounds check, 16 bytes at a time where the
// processor has SSE2 (a word at a time, or a table test per byte in code,
// elsewhere). In code such a run also takes the bytes that need no more than a
// count (parentheses, braces, commas, semicolons, '=', a single space before a
// byte that ends no blank run): their effect on the depths and the continuation is
// worked out from bit masks. The line buffer always has room for every unread byte
// of the block plus a fixed slack, so appending needs no bounds check either; it
// grows (and stays grown) when a line needs more.
#include "reindent/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "reindent/byte_vectors.h"
#include "reindent/line_writer.h"

namespace {

constexpr std::size_t kBlockSize = INDENT_BLOCK_SIZE;
constexpr std::size_t kLineSize = 16384;     // initial line buffer: indentation, text, LF
constexpr std::size_t kAlignLimit = 38;      // a comment whose '/' stands here or left moves
constexpr std::size_t kCommentColumn = 40;   // ... so that its '/' stands here
// Room beyond one byte per unread input byte: a line's comment padding (at most
// kCommentColumn + 1 bytes, once per line), its line feed, and the overshoot of
// the 16-byte copies (into the line, and out of it when it is written).
constexpr std::size_t kSlack = 128;
static_assert(kSlack >= kCommentColumn + 2 + reindent::kLinePad, "a finished line keeps the writer's pad");
constexpr std::size_t kVector = 16;          // bytes per vector copy, also the read overshoot
constexpr unsigned char kSentinel = '\n';   // stops every run loop at the block's end
constexpr std::size_t kShortIndent = 32;     // indentations up to this are one fixed copy
constexpr char kSpaces[kShortIndent + 1] = "                                ";

// What get() and prev() give when there is no byte; for get(), ended_ tells why.
constexpr int kNoByte = -1;

// The stream path's buffers live for the process and are shared by every call. The
// line buffer is released when the process ends or the plug-in holding it is
// unloaded.
reindent::ScanBuffers sharedBuffers;
static_assert(sizeof sharedBuffers.read == kBlockSize + 1 + kVector);


using namespace reindent;  // the byte classes, the vector forms

#if REINDENT_SSE2
// kPrefix + kVector - n: n bytes of 0xFF, then zeros.
alignas(16) constexpr unsigned char kPrefix[2 * kVector] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// kBias + kVector - n: n bytes of 0x80 (0 shifted by 128), then zeros: the bytes a
// whole-vector shift brings in, made neutral for a running minimum.
alignas(16) constexpr unsigned char kBias[2 * kVector] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The last byte of v, as a signed number.
inline int lastByte(Vector v) { return static_cast<std::int8_t>(_mm_extract_epi16(v, 7) >> 8); }

// +1 for each byte of `up`, -1 for each of `down`, among the bytes in `taking`.
inline Vector steps(Vector up, Vector down, Vector taking) {
    return ((up & _mm_set1_epi8(1)) | down) & taking;  // a set byte of `down` is -1
}

// The running sums of 16 steps, in 4 doublings.
inline Vector runningSums(Vector step) {
    step = _mm_add_epi8(step, _mm_slli_si128(step, 1));
    step = _mm_add_epi8(step, _mm_slli_si128(step, 2));
    step = _mm_add_epi8(step, _mm_slli_si128(step, 4));
    return _mm_add_epi8(step, _mm_slli_si128(step, 8));
}

// Bytes shifted by 128, so that an unsigned minimum orders them as signed numbers.
inline Vector biased(Vector v) { return v ^ _mm_set1_epi8(static_cast<char>(0x80)); }

// A depth that never goes below 0 (a step down at 0 is lost), walked over the 16
// steps of `step` from `depth`, which it ends on. Returns the depth after each step.
inline Vector walk(std::uint64_t &depth, Vector step) {
    const Vector sum = runningSums(step);
    if (depth >= kVector) {  // 16 steps cannot reach 0 from here
        depth += static_cast<std::uint64_t>(static_cast<std::int64_t>(lastByte(sum)));
        return _mm_set1_epi8(1);
    }
    // Unclamped depths; the clamped depth after each step is that less the lowest
    // of 0 and the unclamped depths up to it (running minima).
    const Vector free = _mm_add_epi8(sum, _mm_set1_epi8(static_cast<char>(depth)));
    Vector low = _mm_min_epu8(biased(free), biased(_mm_setzero_si128()));
    low = _mm_min_epu8(low, _mm_slli_si128(low, 1) | load(kBias + kVector - 1));
    low = _mm_min_epu8(low, _mm_slli_si128(low, 2) | load(kBias + kVector - 2));
    low = _mm_min_epu8(low, _mm_slli_si128(low, 4) | load(kBias + kVector - 4));
    low = _mm_min_epu8(low, _mm_slli_si128(low, 8) | load(kBias + kVector - 8));
    const Vector clamped = _mm_sub_epi8(free, biased(low));
    depth = static_cast<std::uint64_t>(lastByte(clamped));
    return clamped;
}

// Where the same walk ends. The vector work does not depend on the starting depth,
// so consecutive vectors overlap: over steps whose running sums end at net and
// reach down to low (0 or less), a walk from x ends at max(x + low, 0) + net - low.
inline std::uint64_t walkEnd(std::uint64_t depth, Vector step) {
    const Vector sum = runningSums(step);
    // The lowest running sum.
    Vector low = biased(sum);
    low = _mm_min_epu8(low, _mm_srli_si128(low, 8));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 4));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 2));
    low = _mm_min_epu8(low, _mm_srli_si128(low, 1));
    const std::int64_t lowest = std::min((_mm_cvtsi128_si32(low) & 0xFF) - 0x80, 0);
    const std::int64_t net = lastByte(sum);
    const auto x = static_cast<std::int64_t>(depth);  // a count of bytes: far below 2^63
    return static_cast<std::uint64_t>(std::max(x + lowest, std::int64_t{0}) + net - lowest);
}
#else
// Word-at-a-time search for the first of a few byte values (the classic test for
// a zero byte, which is exact at the lowest byte it flags).
using Word = std::uintptr_t;
constexpr Word kOnes = ~Word(0) / 0xFF;  // 0x01 in every byte
constexpr Word kHighs = kOnes * 0x80;
static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

template <unsigned char... Stops>
constexpr Word stopBytes(Word v) {
    return ((((v ^ (kOnes * Stops)) - kOnes) & ~(v ^ (kOnes * Stops))) | ...) & kHighs;
}
#endif

using State = reindent::Lex;

// Where handling goes on after a character, a run of them or a line.
enum class Step : std::uint8_t {
    NextLine,       // the line was emitted (or starts over): on with the next line
    SameCharacter,  // the lexical state changed: on with the same character in the new one
    Finished,       // the scan has ended, with outcome_
};

class Scanner {
public:
    Scanner(FILE *in, FILE *out, bool strip)
        : in_(in), out_(out), strip_(strip), store_(sharedBuffers) {
        start();
    }
    // Over a text in memory, from a line start in the given state.
    explicit Scanner(const reindent::ScanRun &r)
        : text_(r.text), next_(r.from), out_(r.out), sink_(r.sink), strip_(r.strip), store_(*r.buffers),
          blockStart_(r.from), stopAt_(r.stopAt) {
        start();
        state_ = r.start.lex;
        brace_ = r.start.brace;
        paren_ = r.start.paren;
        cont_ = r.start.cont;
        prevBlank_ = r.start.prevBlank;
        commentColumn_ = r.start.commentColumn;
    }

    Outcome run();
    reindent::LineState lineState() const {
        return {state_, brace_, paren_, cont_, prevBlank_, commentColumn_};
    }
    // The text position of the read position.
    std::size_t position() const { return blockStart_ + static_cast<std::size_t>(p_ - store_.read); }

private:
    void start() {
        store_.read[0] = kSentinel;
        p_ = pe_ = store_.read;
        w_ = store_.line;
    }
    bool put(const unsigned char *line, std::size_t n) {
        return sink_ ? sink_->put(line, n) : reindent::writeLinePadded(out_, line, n);
    }
    // Next input byte, or kNoByte.
    int get() { return p_ < pe_ ? *p_++ : refill(); }
    // Appends the bytes from the read position up to the next stop byte. The
    // sentinel stops every run at the block's end; vectors or words read past it
    // stay in the buffer's overread room, those written past the run in the line's
    // slack.
    template <unsigned char... S>
    void copyRun(Stops<S...>) {
        const unsigned char *p = p_;
        unsigned char *w = w_;
#if REINDENT_SSE2
        for (;; p += kVector, w += kVector) {
            Vector v = load(p);
            store(w, v);
            if (unsigned m = stopBits<S...>(v)) {
                unsigned n = static_cast<unsigned>(std::countr_zero(m));
                p_ = p + n;
                w_ = w + n;
                return;
            }
        }
#else
        for (;;) {
            Word v;
            std::memcpy(&v, p, sizeof v);
            std::memcpy(w, &v, sizeof v);
            if (Word m = stopBytes<S...>(v)) {
                std::size_t n = static_cast<std::size_t>(std::countr_zero(m)) / 8;
                p_ = p + n;
                w_ = w + n;
                return;
            }
            p += sizeof v;
            w += sizeof v;
        }
#endif
    }
    template <unsigned char... S>
    void skipRun(Stops<S...>) {
        const unsigned char *p = p_;
#if REINDENT_SSE2
        for (;; p += kVector) {
            if (unsigned m = stopBits<S...>(load(p))) {
                p_ = p + std::countr_zero(m);
                return;
            }
        }
#else
        for (;;) {
            Word v;
            std::memcpy(&v, p, sizeof v);
            if (Word m = stopBytes<S...>(v)) {
                p_ = p + static_cast<std::size_t>(std::countr_zero(m)) / 8;
                return;
            }
            p += sizeof v;
        }
#endif
    }
    // Leading blanks: the read position moves to the first other byte of the block
    // (the sentinel at the latest).
    void skipBlanks() {
#if REINDENT_SSE2
        for (;; p_ += kVector) {
            Vector v = load(p_);
            if (unsigned m = ~bits(equal(v, ' ') | equal(v, '\t')) & 0xFFFFu) {
                p_ += std::countr_zero(m);
                return;
            }
        }
#else
        while (*p_ == ' ' || *p_ == '\t') ++p_;
#endif
    }
    // Code run: appends the bytes from the read position on that need no decision
    // of their own and stops before the first that does (not consumed). Called
    // right after an ordinary byte was appended, so the previous character is no
    // '/'. Besides ordinary bytes the run takes a single space before a byte that
    // is no blank and no ';' (the blank rule leaves it as it is), parentheses,
    // braces, commas, semicolons, '=', a '*' (its previous character is no '/':
    // such a '/' stops the run) and a '/' that no '*' or '/' follows; in its vector
    // form also a run of blanks that ends in the block, as the blank rule has it.
    void copyCodeRun();
    // The same a byte at a time, through the table, for the end of a block; it
    // stops at more bytes than the vector form.
    void copyCodeRunBytes();
    // The read position stands at a line feed that is no block's last byte and
    // that no carriage return follows: the line-end step's look-ahead finds the
    // next line's first byte in the block.
    bool plainLineEnd() const { return *p_ == kLineFeed && pe_ - p_ > 1 && !pairsWith(kLineFeed, p_[1]); }
    // The line-end step's work on a code line that is not blank: trailing spaces go,
    // and a label line (last character ':') is written one column to the left when
    // it has indentation.
    void endCodeLine() {
        const unsigned char *text = store_.line + textStart_;
        while (w_ > text && w_[-1] == ' ') --w_;
        if (w_ > text && w_[-1] == ':' && textStart_ >= 1) outputStart_ = 1;
    }
    // The rest of the line-end step for such a line that is not blank (its
    // trailing spaces and label rule already done), and its emission.
    bool emitPlainLine() {
        ++p_;
        *w_++ = '\n';
        prevBlank_ = false;
        return put(store_.line + outputStart_, length() - outputStart_);
    }
    // Hands the byte just read back to the input.
    void unget() { --p_; }
    int refill();
    int noMore(TextEnd why) {
        ended_ = why;
        return kNoByte;
    }
    bool reserve(std::size_t extra) {
        return (store_.line && extra <= store_.lineCapacity - length()) || grow(extra);
    }
    bool grow(std::size_t extra);

    std::size_t length() const { return static_cast<std::size_t>(w_ - store_.line); }
    // The last character of the line's text; none at the text start.
    int prev() const { return length() > textStart_ ? w_[-1] : kNoByte; }
    bool escaped() const { return escapes_.escape(prev()); }
    void backslash() { escapes_.backslash(prev()); }

    Step handleLine(int c);
    Step quickLine(int &c);
    Step quickCommentText(int &c);
    Step closeBlockComment();
    Step codeState(int &c);
    Step literalState(int &c);
    Step blockComment(int &c);
    Step lineComment(int &c);
    Step openBlockComment(int &c);
    Step lineEnd(int c);
    Step endOfInput();
    void align();
    bool emit();
    Step finish(Outcome outcome) {
        outcome_ = outcome;
        return Step::Finished;
    }
    // get() gave no byte, and not at the input's end.
    bool lacking(int c) const { return c == kNoByte && ended_ != TextEnd::Input; }
    // How the scan ends then.
    Outcome failed() const {
        return ended_ == TextEnd::ReadFailed ? Outcome::ReadFailed
               : ended_ == TextEnd::Piece    ? Outcome::Overran
                                             : Outcome::WriteFailed;  // no memory: errno is ENOMEM
    }
    Step failure() { return finish(failed()); }
    // get() gave no byte: the end of input's own step, or a failure.
    Step noByte() { return ended_ == TextEnd::Input ? endOfInput() : failure(); }

    FILE *in_ = nullptr;
    Text text_;             // instead of in_, from next_ on
    std::size_t next_ = 0;
    FILE *out_;
    reindent::LineSink *sink_ = nullptr;  // instead of out_
    bool strip_;
    reindent::ScanBuffers &store_;        // the read block and the line buffer
    const unsigned char *p_, *pe_;  // read position and end of the block (*pe_ is the sentinel)
    unsigned char *w_;              // end of the line buffer's contents
    std::size_t blockStart_ = 0;       // the text position of the read block's first byte
    std::size_t stopAt_ = SIZE_MAX;    // run() stops at a line start here or later
    TextEnd ended_ = TextEnd::Input;   // why get() gave no byte
    Outcome outcome_ = Outcome::Done;  // once a step has finished the scan

    State state_ = State::Code;
    std::uint64_t brace_ = 0, paren_ = 0;
    bool cont_ = false;
    std::size_t commentColumn_ = 0;
    Escapes escapes_;
    bool prevBlank_ = true;

    // Per line.
    std::size_t textStart_ = 0;
    std::size_t outputStart_ = 0;
    bool blank_ = false;
    bool directive_ = false;  // a preprocessor line
    std::size_t openingStar_ = SIZE_MAX;  // SIZE_MAX: no comment opened on this line
};

#if REINDENT_SSE2
void Scanner::copyCodeRun() {
    const unsigned char *p = p_;
    unsigned char *w = w_;
    std::uint64_t paren = paren_, brace = brace_;
    bool cont = cont_;
    bool stopped = false;
    // A vector is taken while the byte behind it is still in the block: it decides
    // about a space or a '/' in the last place.
    while (static_cast<std::size_t>(pe_ - p) > kVector) {
        const Vector v = load(p), next = load(p + 1);  // next: the byte behind each
        store(w, v);
        // The run stops at a tab or a line end (and at the other control bytes
        // below 0x0E, which are then taken one by one as the ordinary bytes they
        // are), a quote, a backslash, a space that a blank or ';' follows, and a
        // '/' that '*' or '/' follows.
        const Vector semicolon = equal(v, ';');
        const Vector control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8('\r')), v);
        const unsigned stop =
            bits(control | equal(v, kQuote) | equal(v, kApostrophe) | equal(v, kBackslash) |
                 (equal(v, ' ') & (equal(next, ' ') | equal(next, '\t') | equal(next, ';'))) |
                 (equal(v, kSlash) & (equal(next, kSlash) | equal(next, kStar))));
        const unsigned taken = stop ? static_cast<unsigned>(std::countr_zero(stop)) : unsigned(kVector);
        const unsigned before = (1u << taken) - 1;
        const Vector open = equal(v, '('), close = equal(v, ')'), openBrace = equal(v, '{'),
                     closeBrace = equal(v, '}'), assign = equal(v, '=');
        const Vector clearing = equal(v, ',') | semicolon | openBrace;
        if (bits(open | close | openBrace | closeBrace | clearing | assign) & before) {
            const Vector taking = load(kPrefix + kVector - taken);
            unsigned sets = directive_ ? 0 : bits(assign) & before;
            if (bits(open | close) & before) {
                if (sets) {
                    // '=' sets the continuation only where the paren depth is 0.
                    const Vector depth = walk(paren, steps(open, close, taking));
                    sets &= bits(_mm_cmpeq_epi8(depth, _mm_setzero_si128()));
                } else {
                    paren = walkEnd(paren, steps(open, close, taking));
                }
            } else if (paren != 0) {
                sets = 0;
            }
            if (bits(openBrace | closeBrace) & before) brace = walkEnd(brace, steps(openBrace, closeBrace, taking));
            if (const unsigned decides = sets | (bits(clearing) & before))
                cont = (sets >> (31 - std::countl_zero(decides))) & 1;  // the last one decides
        }
        p += taken;
        w += taken;
        if (stop) {
            // A run of blanks whose end is in the block becomes one space, or
            // nothing before a ';' (the blank rule), and the run goes on.
            if (*p == ' ' || *p == '\t') {
                const unsigned char *q = p + 1;
                while (*q == ' ' || *q == '\t') ++q;  // the sentinel stops this
                if (q < pe_) {
                    if (*q != ';') *w++ = ' ';
                    p = q;
                    continue;
                }
            }
            stopped = true;
            break;
        }
    }
    p_ = p;
    w_ = w;
    paren_ = paren;
    brace_ = brace;
    cont_ = cont;
    if (!stopped) copyCodeRunBytes();
}
#else
void Scanner::copyCodeRun() { copyCodeRunBytes(); }
#endif

void Scanner::copyCodeRunBytes() {
    const unsigned char *p = p_;
    unsigned char *w = w_;
    std::uint64_t paren = paren_;
    bool cont = cont_;
    for (;; *w++ = *p++) {
        while (kCodeClass[*p] == Plain) *w++ = *p++;
        unsigned char c = *p;
        if (c == ' ') {
            if (kCodeClass[p[1]] != Plain) break;
        } else if (c == '(') {
            ++paren;
        } else if (c == ')') {
            paren -= paren != 0;
        } else if (c == ',' || c == ';') {
            cont = false;
        } else {
            break;
        }
    }
    p_ = p;
    w_ = w;
    paren_ = paren;
    cont_ = cont;
}

int Scanner::refill() {
    std::size_t n;
    if (in_) {
        n = std::fread(store_.read, 1, kBlockSize, in_);
        if (n == 0) return noMore(std::ferror(in_) ? TextEnd::ReadFailed : TextEnd::Input);
    } else {
        n = std::min(kBlockSize, text_.size - next_);
        copyBytes(store_.read, text_.bytes + next_, n);
        next_ += n;
        if (n == 0) {
            if (text_.end == TextEnd::NoMemory) errno = ENOMEM;
            return noMore(text_.end);
        }
    }
    blockStart_ += static_cast<std::size_t>(pe_ - store_.read);
    store_.read[n] = kSentinel;
    p_ = store_.read;
    pe_ = store_.read + n;
    if (!reserve(n + kSlack)) return noMore(TextEnd::NoMemory);
    return *p_++;
}

// Makes room for `extra` more bytes behind the line's current contents.
bool Scanner::grow(std::size_t extra) {
    std::size_t used = length();
    if (extra > SIZE_MAX / 2 - used) {
        errno = ENOMEM;
        return false;
    }
    std::size_t capacity = store_.lineCapacity ? store_.lineCapacity : kLineSize;
    while (capacity < used + extra) capacity *= 2;
    auto *grown = new (std::nothrow) unsigned char[capacity];
    if (!grown) {
        errno = ENOMEM;
        return false;
    }
    if (used) std::memcpy(grown, store_.line, used);
    delete[] store_.line;
    store_.line = grown;
    store_.lineCapacity = capacity;
    w_ = store_.line + used;
    return true;
}

Outcome Scanner::run() {
    if (!reserve(kSlack)) return Outcome::WriteFailed;
    for (;;) {
        if (position() >= stopAt_) return Outcome::Stopped;
        // Step 1: a fresh line; leading blanks go in every state.
        w_ = store_.line;
        outputStart_ = 0;
        openingStar_ = SIZE_MAX;
        int c;
        do {
            skipBlanks();  // the sentinel stops this at the block's end
            c = get();
        } while (isBlank(c));
        if (lacking(c)) return failed();

        // Steps 2 to 4: blank test, indentation, text start.
        blank_ = isLineEnd(c) || c == kNoByte;
        directive_ = isDirectiveLine(c, state_, strip_);
        std::uint64_t indent = 0;
        if (state_ == State::BlockComment) {
            if (!strip_) indent = commentColumn_ + (c == kStar ? 0 : 2);
        } else if (!directive_ && !blank_) {
            std::uint64_t n = 2 * (brace_ + (cont_ ? 1 : 0)) + paren_;
            std::uint64_t less = c == '}' ? 2 : 0;
            indent = n > less ? n - less : 0;
        }
        if (indent > SIZE_MAX / 4 ||
            !reserve(static_cast<std::size_t>(indent) + static_cast<std::size_t>(pe_ - p_) + kSlack)) {
            errno = ENOMEM;
            return Outcome::WriteFailed;
        }
        if (indent <= kShortIndent)
            std::memcpy(w_, kSpaces, kShortIndent);  // a fixed size is a few stores; the rest is slack
        else
            std::memset(w_, ' ', static_cast<std::size_t>(indent));
        w_ += indent;
        textStart_ = length();

        // Steps 5 and 6.
        Step step = blank_ ? Step::SameCharacter : quickLine(c);
        if (step == Step::SameCharacter) step = handleLine(c);
        if (step == Step::Finished) return outcome_;
    }
}

// Most lines are runs of code and of comment text up to a line feed that the next
// line follows in the same block; they are finished here without the character
// loop. Returns NextLine when the line has been emitted, Finished when the scan
// ends, or SameCharacter with `c` the next character to go through the loop.
Step Scanner::quickLine(int &c) {
    if (state_ == State::Code) {
        unget();  // the run takes the first character itself when it can
        copyCodeRun();
        if (!strip_ && pe_ - p_ > 1 && (opensBlockComment(p_[0], p_[1]) || opensLineComment(p_[0], p_[1]))) {
            *w_++ = kSlash;
            p_ += 2;
            align();
            if (p_[-1] == kStar) {
                state_ = State::BlockComment;
                commentColumn_ = openingStar_ = length();
                *w_++ = kStar;
                return quickCommentText(c);
            }
            state_ = State::LineComment;
            *w_++ = kSlash;
            copyRun(kLineCommentStops);
            if (plainLineEnd()) {
                state_ = State::Code;  // a line comment's line keeps its trailing blanks
                return emitPlainLine() ? Step::NextLine : finish(Outcome::WriteFailed);
            }
        } else if (plainLineEnd()) {
            endCodeLine();
            return emitPlainLine() ? Step::NextLine : finish(Outcome::WriteFailed);
        }
    } else if (state_ == State::BlockComment && !strip_) {
        *w_++ = static_cast<unsigned char>(c);  // no previous character: it closes nothing
        return quickCommentText(c);
    } else {
        return Step::SameCharacter;
    }
    c = get();
    return Step::SameCharacter;
}

// Block comment text, kept, up to the comment's end or the line's.
Step Scanner::quickCommentText(int &c) {
    for (;;) {
        copyRun(kCommentStops);
        if (*p_ != kSlash) break;
        ++p_;
        if (closesBlockComment(w_[-1], length() - 1 == openingStar_, kSlash)) return closeBlockComment();
        *w_++ = kSlash;
    }
    if (plainLineEnd()) return emitPlainLine() ? Step::NextLine : finish(Outcome::WriteFailed);
    c = get();
    return Step::SameCharacter;
}


// Handles characters from `c` on until the line has been emitted (NextLine) or
// the scan ends (Finished). A line that starts over after a stripped comment
// returns NextLine without emission: step 1 then reads on from the comment's end.
Step Scanner::handleLine(int c) {
    for (;;) {
        Step r = Step::SameCharacter;
        switch (state_) {
        case State::Code: r = codeState(c); break;
        case State::String:
        case State::Char: r = literalState(c); break;
        case State::BlockComment: r = blockComment(c); break;
        case State::LineComment: r = lineComment(c); break;
        }
        if (r != Step::SameCharacter) return r;
    }
}

Step Scanner::codeState(int &c) {
    for (;;) {
        if (c < 0) return noByte();
        switch (kCodeClass[c]) {
        case Plain:
            *w_++ = static_cast<unsigned char>(c);
            copyCodeRun();
            break;
        case Blank: {
            do {
                skipBlanks();
                c = get();
            } while (isBlank(c));
            if (c != ';') *w_++ = ' ';
            continue;  // handling goes on with the character after the blanks
        }
        case Quote:
        case Apostrophe: {
            bool opens = !escaped();
            *w_++ = static_cast<unsigned char>(c);
            if (opens) {
                state_ = literalOf(c);
                c = get();
                return Step::SameCharacter;
            }
            break;
        }
        case Backslash:
            backslash();
            *w_++ = '\\';
            break;
        case OpenParen:
            ++paren_;
            *w_++ = '(';
            break;
        case CloseParen:
            if (paren_ > 0) --paren_;
            *w_++ = ')';
            break;
        case OpenBrace:
            ++brace_;
            cont_ = false;
            *w_++ = '{';
            break;
        case CloseBrace:
            if (brace_ > 0) --brace_;
            *w_++ = '}';
            break;
        case Separator:
            cont_ = false;
            *w_++ = static_cast<unsigned char>(c);
            break;
        case Assign:
            if (paren_ == 0 && !directive_) cont_ = true;
            *w_++ = '=';
            break;
        case Star:
            if (opensBlockComment(prev(), c)) return openBlockComment(c);
            *w_++ = '*';
            break;
        case Slash:
            if (opensLineComment(prev(), c)) {
                state_ = State::LineComment;
                if (strip_) {
                    --w_;
                } else {
                    align();
                    *w_++ = '/';
                }
                c = get();
                return Step::SameCharacter;
            }
            *w_++ = '/';
            break;
        case LineEnd:
            return lineEnd(c);
        }
        c = get();
    }
}

// String and character literals: everything is appended; the closing quote
// (unescaped) returns to code.
Step Scanner::literalState(int &c) {
    const Lex literal = state_;
    const unsigned char quote = closingQuote(literal);
    for (;;) {
        if (c < 0) return noByte();
        if (isLineEnd(c)) return lineEnd(c);
        if (c == kBackslash) {
            backslash();
        } else if (c == quote && !escaped()) {
            *w_++ = quote;
            state_ = State::Code;
            c = get();
            return Step::SameCharacter;
        }
        *w_++ = static_cast<unsigned char>(c);
        if (literal == Lex::String)
            copyRun(kStringStops);
        else
            copyRun(kCharStops);
        c = get();
    }
}

// Code state met "/*".
Step Scanner::openBlockComment(int &c) {
    state_ = State::BlockComment;
    if (!strip_) {
        align();
        commentColumn_ = openingStar_ = length();
        *w_++ = '*';
        c = get();
        return Step::SameCharacter;
    }
    // Stripping: drop the '/', then everything up to and including the first "*/"
    // after the opening (whose own '*' does not count).
    --w_;
    bool star = false;  // the byte before p_ is a '*' of the comment's body
    for (;;) {
        if (p_ == pe_) {
            int d = refill();
            if (d < 0) return noByte();
            unget();
        }
        auto *slash = static_cast<const unsigned char *>(
            std::memchr(p_, kSlash, static_cast<std::size_t>(pe_ - p_)));
        if (!slash) {
            star = pe_[-1] == kStar;
            p_ = pe_;
            continue;
        }
        const int before = slash > p_ ? slash[-1] : star ? kStar : kNoByte;
        const bool closes = closesBlockComment(before, false, kSlash);
        p_ = slash + 1;
        if (closes) break;
        star = false;
    }
    state_ = State::Code;
    if (length() == textStart_) return Step::NextLine;  // the line starts over at step 1
    c = get();
    // To the compiler a comment is a blank: one that stood between two characters of
    // code leaves a space, so that they stay apart ("int/**/x" is not "intx"). Where
    // a blank stands beside it already, or a ';' or the line's end follows, the
    // blank rule needs none.
    if (strippedCommentLeavesSpace(w_[-1], c)) *w_++ = ' ';
    return Step::SameCharacter;
}

Step Scanner::blockComment(int &c) {
    for (;;) {
        if (c < 0) return noByte();
        if (isLineEnd(c)) return lineEnd(c);
        if (closesBlockComment(prev(), length() - 1 == openingStar_, c)) return closeBlockComment();
        *w_++ = static_cast<unsigned char>(c);
        copyRun(kCommentStops);
        c = get();
    }
}

// The comment's closing '/' has been read.
Step Scanner::closeBlockComment() {
    *w_++ = '/';
    state_ = State::Code;
    int c;
    do c = get(); while (isBlank(c));
    if (c < 0) return noByte();
    if (isLineEnd(c)) return lineEnd(c);
    // Text behind the comment starts the next line.
    unget();
    *w_++ = '\n';
    return emit() ? Step::NextLine : finish(Outcome::WriteFailed);
}

Step Scanner::lineComment(int &c) {
    for (;;) {
        if (c < 0) return noByte();
        if (isLineEnd(c)) return lineEnd(c);
        if (strip_) {
            skipRun(kLineCommentStops);
        } else {
            *w_++ = static_cast<unsigned char>(c);
            copyRun(kLineCommentStops);
        }
        c = get();
    }
}

// A comment that follows code on its line moves right so that its '/' stands at
// the comment column; the '/' just appended is the comment's first.
void Scanner::align() {
    std::size_t col = length() - 1;
    if (col > textStart_ && col <= kAlignLimit) {
        store_.line[col] = ' ';
        std::memset(w_, ' ', kCommentColumn - length());
        w_ = store_.line + kCommentColumn;
        *w_++ = '/';
    }
}

// The line-end step for the line end `c`, then emission.
Step Scanner::lineEnd(int c) {
    if (state_ == State::LineComment) {
        state_ = State::Code;
    } else if (state_ == State::Code && !blank_) {
        endCodeLine();
    }
    *w_++ = '\n';
    int d = get();
    if (pairsWith(c, d)) d = get();
    if (state_ == State::Code && blank_) {
        while (isWhite(d)) d = get();
        if (d == '}') prevBlank_ = true;
    }
    if (lacking(d)) return failure();
    if (d != kNoByte) unget();
    if (!emit()) return finish(Outcome::WriteFailed);
    return d == kNoByte ? finish(Outcome::Done) : Step::NextLine;
}

Step Scanner::endOfInput() {
    *w_++ = '\n';
    return finish(emit() ? Outcome::Done : Outcome::WriteFailed);
}

bool Scanner::emit() {
    if (blank_) {
        if (prevBlank_) return true;
        prevBlank_ = true;
    } else {
        prevBlank_ = false;
    }
    return put(store_.line + outputStart_, length() - outputStart_);
}

}  // namespace

namespace reindent {

ScanEnd scanText(const ScanRun &run) {
    Scanner scanner(run);
    const Outcome outcome = scanner.run();
    return {outcome, scanner.lineState(), scanner.position()};
}

Outcome scanStream(std::FILE *in, std::FILE *out, bool strip) { return Scanner(in, out, strip).run(); }

}  // namespace reindent
