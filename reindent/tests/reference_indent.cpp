// The re-indenter's rules, each transcribed as directly as the language allows.
// Deliberately naive: it shares no code and no structure with indent.cpp.
#include "reference_indent.h"

namespace reindent_test {
namespace {

// Re-indents C-like text one output line at a time. Each pass of the main loop skips leading
// blanks, fixes the indentation from the first remaining character, then feeds characters to a
// state machine until the line ends. Lexical state, nesting counts and the continuation flag carry
// over between lines, while the line buffer and its offsets start afresh. Finished lines go
// through one emitter, which also squeezes blank lines.
constexpr int kEnd = -1;           // end of input; also "no previous character"
constexpr long kNoStar = -1;
constexpr std::size_t kAlignLimit = 38;  // a comment '/' at or left of this moves
constexpr std::size_t kCommentCol = 40;

bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
bool isWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One instance serves one input: run() consumes the position and leaves its state behind, so it is
// not restartable.
class Model {
public:
    Model(std::string_view in, bool strip) : in_(in), strip_(strip) {}

    std::string run() {
        for (;;) {
            // Start: empty line, leading blanks skipped in every state.
            line_.clear();
            outStart_ = 0;
            openStar_ = kNoStar;
            int c = get();
            while (isBlank(c)) c = get();
            blank_ = isLineEnd(c) || c == kEnd;
            line_.assign(indentation(c), ' ');
            textStart_ = line_.size();
            if (handleLine(c)) return out_;
        }
    }

private:
    enum State { Code, Block, LineComment, String, Char };

    // The cast keeps byte 0xFF apart from kEnd; at the end the position stays put, so unget() may
    // follow only a real character.
    int get() { return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_++]) : kEnd; }
    void unget() { --pos_; }
    // Looks no further back than the line's own text, so a '/' ending one line and a '*' starting
    // the next do not open a comment.
    int prev() const {
        return line_.size() > textStart_ ? static_cast<unsigned char>(line_.back()) : kEnd;
    }
    // parity_ is not reset by ordinary characters, so it counts only while the previous character
    // is a backslash.
    bool escaped() const { return prev() == '\\' && parity_; }
    void append(int c) { line_ += static_cast<char>(c); }

    std::size_t indentation(int first) const {
        if (state_ == Block) return strip_ ? 0 : commentCol_ + (first == '*' ? 0 : 2);
        if (first == '#' || blank_) return 0;
        // With brace_ 1, cont_ set and paren_ 1 this gives 2 * 2 + 1 = 5. A leading '}' has not
        // yet lowered brace_, hence the 2 taken off here.
        long n = 2 * (brace_ + (cont_ ? 1 : 0)) + paren_ - (first == '}' ? 2 : 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    void emit() {
        if (blank_) {
            if (prevBlank_) return;
            prevBlank_ = true;
        } else {
            prevBlank_ = false;
        }
        out_.append(line_, outStart_, std::string::npos);
    }

    bool endOfInput() {
        append('\n');
        emit();
        return true;
    }

    // The line-end step; true when the input ended during the look-ahead.
    bool lineEnd(int c) {
        // Leaving a line comment skips the trimming below, so stripping "x; // done" yields "x; "
        // with its blank.
        if (state_ == LineComment) {
            state_ = Code;
        } else if (state_ == Code && !blank_) {
            while (!line_.empty() && line_.back() == ' ') line_.pop_back();
            // A line ending in ':' loses one indentation space: "  case 1:" comes out as " case
            // 1:". Without indentation the cut would eat text.
            if (!line_.empty() && line_.back() == ':' && textStart_ >= 1) outStart_ = 1;
        }
        append('\n');
        int d = get();
        // "\r\n" and "\n\r" each count as one line end.
        if ((c == '\r' && d == '\n') || (c == '\n' && d == '\r')) d = get();
        if (state_ == Code && blank_) {
            while (isWhite(d)) d = get();
            // Pretending a blank line was just written makes emit() drop the pending one before a
            // '}'.
            if (d == '}') prevBlank_ = true;
        }
        bool ended = d == kEnd;
        if (!ended) unget();
        emit();
        return ended;
    }

    // Runs before the second comment character is appended. In "  return x * 2; /" the slash at
    // column 16 becomes a blank and padding puts it at column 40; a comment that starts its line
    // stays.
    void align() {
        std::size_t col = line_.size() - 1;  // the comment's first '/'
        if (col > textStart_ && col <= kAlignLimit) {
            line_[col] = ' ';
            while (line_.size() < kCommentCol) append(' ');
            append('/');
        }
    }

    // Steps 5 and 6 for one line; true when the call ends.
    bool handleLine(int c) {
        for (;;) {
            if (state_ == Block) {
                if (c == kEnd) return endOfInput();
                if (isLineEnd(c)) return lineEnd(c);
                int p = prev();
                long at = static_cast<long>(line_.size()) - 1;
                append(c);
                if (c == '/' && p == '*' && at != openStar_) {
                    state_ = Code;
                    int d = get();
                    while (isBlank(d)) d = get();
                    if (d == kEnd) return endOfInput();
                    if (isLineEnd(d)) return lineEnd(d);
                    unget();  // d begins the next line
                    return lineEnd('\n');
                }
                c = get();
                continue;
            }
            if (c == kEnd) return endOfInput();
            if (isLineEnd(c)) return lineEnd(c);
            if (state_ == LineComment) {
                append(c);
                c = get();
                continue;
            }
            if (state_ == String || state_ == Char) {
                if (c == '\\')
                    parity_ = prev() == '\\' ? !parity_ : true;
                else if (c == '"' && state_ == String && !escaped())
                    state_ = Code;
                else if (c == '\'' && state_ == Char && !escaped())
                    state_ = Code;
                append(c);
                c = get();
                continue;
            }
            switch (c) {
            case ' ':
            case '\t': {
                int d = get();
                while (isBlank(d)) d = get();
                // A run of blanks shrinks to one space, or to none before ';'.
                if (d != ';') append(' ');
                c = d;
                continue;
            }
            case '"':
                if (!escaped()) state_ = String;
                break;
            case '\'':
                if (!escaped()) state_ = Char;
                break;
            case '\\':
                parity_ = prev() == '\\' ? !parity_ : true;
                break;
            case '(':
                ++paren_;
                break;
            case ')':
                if (paren_ > 0) --paren_;
                break;
            case '{':
                ++brace_;
                // The brace supplies the indentation now, so the body after "= {" is not indented
                // twice.
                cont_ = false;
                break;
            case '}':
                if (brace_ > 0) --brace_;
                break;
            case ',':
            case ';':
                cont_ = false;
                break;
            case '=':
                // Assignments inside parentheses, as in a for header, and on preprocessor lines
                // start no continuation.
                if (paren_ == 0 && !(!line_.empty() && line_[0] == '#')) cont_ = true;
                break;
            case '*':
                if (prev() == '/') {
                    state_ = Block;
                    if (strip_) {
                        line_.pop_back();
                        int before = kEnd;
                        int d = get();
                        while (d != kEnd && !(before == '*' && d == '/')) {
                            before = d;
                            d = get();
                        }
                        if (d == kEnd) return endOfInput();
                        state_ = Code;
                        // Nothing is emitted; indentation and blankness are worked out again from
                        // what follows the comment.
                        if (line_.size() == textStart_) return false;  // line starts over
                        c = get();
                        // The comment counts as a blank between two characters of code.
                        if (line_.back() != ' ' && c != kEnd && c != ';' && !isBlank(c) && !isLineEnd(c))
                            line_.push_back(' ');
                        continue;
                    }
                    align();
                    // Column of the opening '*': later comment lines starting with '*' align with
                    // it, others sit two further right.
                    commentCol_ = line_.size();
                    openStar_ = static_cast<long>(line_.size());
                }
                break;
            case '/':
                if (prev() == '/') {
                    state_ = LineComment;
                    if (strip_) {
                        line_.pop_back();
                        int d = get();
                        while (d != kEnd && !isLineEnd(d)) d = get();
                        // The line end, or end of input, is handled by the next pass, which also
                        // ends the comment state.
                        c = d;
                        continue;
                    }
                    align();
                }
                break;
            default:
                break;
            }
            append(c);
            c = get();
        }
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    bool strip_;
    std::string out_;

    State state_ = Code;
    long brace_ = 0, paren_ = 0;
    bool cont_ = false;
    std::size_t commentCol_ = 0;
    bool parity_ = false;
    // Starts true so that blank lines at the top of the input are dropped.
    bool prevBlank_ = true;

    std::string line_;
    std::size_t textStart_ = 0, outStart_ = 0;
    bool blank_ = false;
    long openStar_ = kNoStar;
};

}  // namespace

std::string referenceIndent(std::string_view input, bool stripComments) {
    return Model(input, stripComments).run();
}

}  // namespace reindent_test
