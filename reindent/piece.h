// The pieces the parallel re-indenter cuts a text into: their bytes, the state
// their lines were built from, and the lines, kept for writing in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "reindent/copy_bytes.h"
#include "reindent/line_writer.h"
#include "reindent/piece_summary.h"
#include "reindent/scan.h"

namespace reindent {

// A piece's finished lines, kept for writing in order. Its room is made before
// a worker fills it and never moves, so that the calling thread can write the
// lines finished so far while the worker adds more; a line that does not fit
// fails, and the calling thread redoes the rest of the piece.
//
// A worker gathers the lines on a stage of its own and moves them into the room
// at each checkpoint (flush), with stores that bypass the cache: the room was
// last read by the calling thread, on another processor.
class PieceLines : public LineSink {
public:
    bool put(const unsigned char *line, std::size_t n) override {
        if (n > UINT32_MAX || count_ == lineCapacity_ || n + kLinePad > capacity_ - size_ - staged_) {
            errno = ENOMEM;
            return false;
        }
        lengths_[count_++] = static_cast<std::uint32_t>(n);
        if (!stage_) {
            copyBytes(data_ + size_, line, n);
            size_ += n;
        } else if (n <= stageCapacity_ - staged_) {
            copyBytes(stage_ + staged_, line, n);
            staged_ += n;
        } else {
            flush();
            streamBytes(data_ + size_, line, n);
            size_ += n;
        }
        return true;
    }
    // Lines go on `stage` (none: straight into the room) until the next flush.
    void stageOn(unsigned char *stage, std::size_t capacity) {
        stage_ = stage;
        stageCapacity_ = capacity;
    }
    void flush() {
        streamBytes(data_ + size_, stage_, staged_);
        size_ += staged_;
        staged_ = 0;
    }
    // After a flush: the lines and their bytes.
    std::size_t count() const { return count_; }
    std::size_t size() const { return size_; }
    // Lines from..to-1, the first of them at byte `at`: one write per line, as the
    // scanner makes them.
    bool writeTo(std::FILE *out, std::size_t from, std::size_t to, std::size_t at) const {
        return writeLines(out, data_ + at, lengths_ + from, to - from);
    }
    // Room for `bytes` bytes of lines and `lines` lines, made here unless there is
    // as much already; false when there is no memory for it.
    bool reserve(std::size_t bytes, std::size_t lines) {
        if (bytes + kLinePad > capacity_) {
            ownData_.reset(new (std::nothrow) unsigned char[bytes + kLinePad]);
            data_ = ownData_.get();
            capacity_ = data_ ? bytes + kLinePad : 0;
        }
        if (lines > lineCapacity_) {
            ownLengths_.reset(new (std::nothrow) std::uint32_t[lines]);
            lengths_ = ownLengths_.get();
            lineCapacity_ = lengths_ ? lines : 0;
        }
        return data_ && lengths_;
    }
    // Room lent from memory that outlives the lines: `bytes` bytes (kLinePad of them
    // kept behind the last line) and `lines` lines.
    void lend(unsigned char *data, std::size_t bytes, std::uint32_t *lengths, std::size_t lines) {
        data_ = data;
        capacity_ = bytes;
        lengths_ = lengths;
        lineCapacity_ = lines;
    }
    void clear() {
        size_ = count_ = staged_ = 0;
        stage_ = nullptr;
    }

private:
    unsigned char *data_ = nullptr;        // in ownData_, or lent
    std::size_t size_ = 0, capacity_ = 0;  // capacity_ keeps kLinePad behind the last line
    unsigned char *stage_ = nullptr;
    std::size_t staged_ = 0, stageCapacity_ = 0;
    std::uint32_t *lengths_ = nullptr;  // in ownLengths_, or lent
    std::size_t count_ = 0, lineCapacity_ = 0;
    std::unique_ptr<unsigned char[]> ownData_;
    std::unique_ptr<std::uint32_t[]> ownLengths_;
};

// Where a worker building a piece's lines has got to: a line start, its state,
// and the lines finished before it.
struct Checkpoint {
    std::size_t lines = 0, bytes = 0;
    std::uint64_t position = 0;
    LineState state;
};

// A stretch of the input from one line start to the next piece's first line start.
struct Piece {
    std::uint64_t start = 0;  // input position of its first byte
    unsigned char *bytes = nullptr;      // in storage_, or lent
    std::size_t size = 0, capacity = 0;  // bytes[size], when another piece follows, is its first byte
    bool last = false;                   // the input ends behind it

    std::uint64_t end() const { return start + size; }
    // What the piece does to a line's state, from a line start in `lex`; the byte
    // behind it is the look-ahead.
    PieceSummary summary(Lex lex, bool strip) const { return summarize(bytes, bytes + size, bytes + size + 1, lex, strip); }

    // A written piece, ready to be read into again; its memory stays.
    void reuse() {
        size = 0;
        last = summarized = queued = passed = scanned = false;
        scanBegan = 0;
        reached = 0;
        lines.clear();
    }
    // Room lent from memory that outlives the piece.
    void lend(unsigned char *memory, std::size_t room) {
        bytes = memory;
        capacity = room;
    }
    // Room for `room` bytes at least, its first `size` kept.
    void makeRoom(std::size_t room) {
        if (room <= capacity) return;
        std::unique_ptr<unsigned char[]> grown(new unsigned char[room]);
        if (size) copyBytes(grown.get(), bytes, size);
        storage_ = std::move(grown);
        bytes = storage_.get();
        capacity = room;
    }

    // Shared with the workers: busy, the summary and passed under the workers' lock,
    // the progress of its lines through atomics.
    int busy = 0;          // workers' tasks on it, queued or running
    bool summarized = false;
    PieceSummary codeSummary;  // from a line start in code
    bool queued = false;   // its lines are being built (this flag the calling thread's alone) ...
    LineState scanStart;   // ... from this state
    std::atomic<bool> passed = false;  // the calling thread has gone past it: its tasks need not run
    // The worker's progress, outside the lock: when it began (0: not yet), the
    // checkpoints it has passed (marks[0..reached-1], each set before it counts),
    // and its end.
    static constexpr unsigned kMarks = 16;
    std::atomic<std::int64_t> scanBegan = 0;
    std::atomic<unsigned> reached = 0;
    Checkpoint marks[kMarks];
    std::atomic<bool> scanned = false;  // set last, after scanEnd and the lines
    ScanEnd scanEnd{};
    PieceLines lines;

private:
    std::unique_ptr<unsigned char[]> storage_;
};
using PiecePtr = std::unique_ptr<Piece>;

// Reads a piece's bytes, then the byte behind them; then the piece ends (or the
// input, for the last).
class PieceSource : public ByteSource {
public:
    PieceSource(const Piece &p, End inputEnd, std::size_t from = 0) : p_(p), inputEnd_(inputEnd), taken_(from) {}
    std::size_t read(unsigned char *to, std::size_t capacity) override {
        const std::size_t available = p_.size + (p_.last ? 0 : 1) - taken_;
        const std::size_t n = std::min(capacity, available);
        copyBytes(to, p_.bytes + taken_, n);
        taken_ += n;
        return n;
    }
    End end() const override { return p_.last ? inputEnd_ : End::Piece; }

private:
    const Piece &p_;
    const End inputEnd_;
    std::size_t taken_;
};

}  // namespace reindent
