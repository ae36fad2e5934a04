// The pieces the parallel re-indenter cuts a text into: their bytes, the state
// their lines were built from, and the lines, kept for writing in order.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "reindent/copy_bytes.h"
#include "reindent/line_writer.h"
#include "reindent/piece_summary.h"
#include "reindent/scan.h"

namespace reindent {

// A piece's finished lines, kept for writing in order.
class PieceLines : public LineSink {
public:
    bool put(const unsigned char *line, std::size_t n) override {
        if (n > UINT32_MAX || (n + kLinePad > capacity_ - size_ && !grow(n + kLinePad))) {
            errno = ENOMEM;
            return false;
        }
        try {
            lengths_.push_back(static_cast<std::uint32_t>(n));
        } catch (const std::bad_alloc &) {  // on a worker thread: the calling thread redoes the piece
            errno = ENOMEM;
            return false;
        }
        copyBytes(data_.get() + size_, line, n);
        size_ += n;
        return true;
    }
    // One write per line, as the scanner makes them.
    bool writeTo(std::FILE *out) const { return writeLines(out, data_.get(), lengths_.data(), lengths_.size()); }
    void reserve(std::size_t bytes, std::size_t lines) {
        if (bytes + kLinePad > capacity_) grow(bytes);
        lengths_.reserve(lines);
    }
    void clear() {
        size_ = 0;
        lengths_.clear();
    }

private:
    bool grow(std::size_t extra) {
        std::size_t capacity = std::max(capacity_ * 2, size_ + extra + kLinePad);
        std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
        if (!grown) return false;
        if (size_) copyBytes(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
        return true;
    }

    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;  // capacity_ keeps kLinePad behind the last line
    std::vector<std::uint32_t> lengths_;
};

// A stretch of the input from one line start to the next piece's first line start.
struct Piece {
    std::uint64_t start = 0;  // input position of its first byte
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0, capacity = 0;  // bytes[size], when another piece follows, is its first byte
    bool last = false;                   // the input ends behind it

    std::uint64_t end() const { return start + size; }
    // What the piece does to a line's state, from a line start in `lex`; the byte
    // behind it is the look-ahead.
    PieceSummary summary(Lex lex, bool strip) const {
        return summarize(bytes.get(), bytes.get() + size, bytes.get() + size + 1, lex, strip);
    }

    // Set by a worker, read once the flag is set (the flags under the workers' lock).
    int busy = 0;          // workers' tasks on it, queued or running
    bool summarized = false;
    PieceSummary codeSummary;  // from a line start in code
    bool queued = false;   // its lines are being built (this flag the calling thread's alone) ...
    LineState scanStart;   // ... from this state
    bool scanned = false;
    bool passed = false;   // the calling thread has gone past it: its tasks need not run
    ScanEnd scanEnd{};
    PieceLines lines;
};
using PiecePtr = std::unique_ptr<Piece>;

// Reads a piece's bytes, then the byte behind them; then the piece ends (or the
// input, for the last).
class PieceSource : public ByteSource {
public:
    PieceSource(const Piece &p, End inputEnd) : p_(p), inputEnd_(inputEnd) {}
    std::size_t read(unsigned char *to, std::size_t capacity) override {
        const std::size_t available = p_.size + (p_.last ? 0 : 1) - taken_;
        const std::size_t n = std::min(capacity, available);
        copyBytes(to, p_.bytes.get() + taken_, n);
        taken_ += n;
        return n;
    }
    End end() const override { return p_.last ? inputEnd_ : End::Piece; }

private:
    const Piece &p_;
    const End inputEnd_;
    std::size_t taken_ = 0;
};

}  // namespace reindent
