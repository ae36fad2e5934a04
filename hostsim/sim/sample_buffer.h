// The way out for the loggers' samples while a model runs: every call of a logger
// becomes one record of a ring of fixed size, written by the stepping thread without
// ever waiting, and read by any number of readers (the live page's server), each at
// its own pace from a cursor of its own. A reader that falls more than the ring behind
// loses the oldest records it had not read and is told how many; nobody else loses
// anything, and the writer never learns of it.
//
// A slot is guarded by its stamp (a sequence lock): the writer clears the stamp,
// writes the record and then stamps it with the record's number; a reader copies the
// record and keeps it only when the stamp was that number before and after the copy.
// Every word is an atomic, so a record overwritten while it is read is detected, never
// a data race.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "hostsim/sim/log.h"

namespace hostsim::sim {

// Records read by one reader: their rows, and their values one after the other.
struct SampleRows {
    struct Row {
        uint64_t record;     // the record's number, from 0 in the order written
        long long step;      // the step it was recorded in, from 0
        double time;         // the model's time
        double wall;         // the wall clock when it was recorded, ms since the epoch; NaN
                             // but in every kWallEvery-th record
        std::size_t logger;  // index into the buffer's loggers
        std::size_t first;   // its first value in `values`
    };
    std::vector<Row> rows;
    std::vector<double> values;

    void clear() {
        rows.clear();
        values.clear();
    }
};

class SampleBuffer : public LogSink {
public:
    // The ring holds at most this many bytes, and at least kMinRecords records.
    static constexpr std::size_t kMaxBytes = 4u << 20;
    static constexpr std::size_t kMinRecords = 1024;
    static constexpr std::size_t kMaxRecords = 1u << 16;
    // One record in this many carries the wall clock of its recording (a clock read
    // in every record would cost an unpaced run a tenth of its speed); the others NaN.
    static constexpr uint64_t kWallEvery = 16;
    static constexpr double kNoWall = std::numeric_limits<double>::quiet_NaN();

    // Sized for these loggers; `records` (rounded down to a power of two) overrides
    // the ring's size in records (tests use a small one).
    explicit SampleBuffer(std::vector<LoggerInfo> loggers, std::size_t records = 0);

    void begin(const std::vector<LoggerInfo> &loggers) override;
    void record(std::size_t logger, double time, const double *values) override;
    void endStep() override;
    void finish() override;

    // The pacer's count of overrun steps, published by the stepping thread.
    void setOverruns(long long n) { overruns_.store(n, std::memory_order_relaxed); }

    // From any thread.
    const std::vector<LoggerInfo> &loggers() const { return loggers_; }
    std::size_t capacity() const { return capacity_; }
    long long steps() const { return steps_.load(std::memory_order_acquire); }  // completed
    long long overruns() const { return overruns_.load(std::memory_order_relaxed); }
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    uint64_t written() const { return written_.load(std::memory_order_acquire); }

    // Appends to `out` up to `max` records from `next` on, and moves `next` past them.
    // Records already overwritten are skipped and counted in the result; `next` then
    // moves past them too.
    uint64_t read(uint64_t &next, SampleRows &out, std::size_t max) const;

private:
    // A slot's words: stamp, step, time, wall, logger, then the widest logger's values.
    static constexpr std::size_t kStamp = 0, kStep = 1, kTime = 2, kWall = 3, kLogger = 4, kValues = 5;

    std::vector<LoggerInfo> loggers_;
    std::vector<std::size_t> columns_;  // of each logger
    std::size_t width_ = 0;  // words of a slot
    std::size_t capacity_ = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> words_;
    std::atomic<uint64_t> written_{0};
    std::atomic<long long> steps_{0};
    std::atomic<long long> overruns_{0};
    std::atomic<bool> finished_{false};
};

}  // namespace hostsim::sim
