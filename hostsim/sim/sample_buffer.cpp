// The ring of logger records between the stepping thread and the live page's server.
#include "hostsim/sim/sample_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace hostsim::sim {

namespace {

// Slots are atomic 64-bit words, so doubles travel as their bit patterns; memcpy converts without
// breaking the aliasing rules.
uint64_t bitsOf(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double doubleOf(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// A stamp no record has: the slot is being written.
constexpr uint64_t kWriting = ~uint64_t{0};

double wallMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

}  // namespace

// Slots share one width, the header words plus the widest logger's columns, so a record's place
// follows from its number alone. The capacity is rounded down to a power of two, so that a mask
// can replace the division: 1000 records asked for give 512.
SampleBuffer::SampleBuffer(std::vector<LoggerInfo> loggers, std::size_t records) : loggers_(std::move(loggers)) {
    std::size_t columns = 0;
    for (const LoggerInfo &l : loggers_) {
        columns_.push_back(l.columns.size());
        columns = std::max(columns, l.columns.size());
    }
    width_ = kValues + columns;
    std::size_t n = records;
    if (n == 0) n = std::clamp(kMaxBytes / (width_ * sizeof(uint64_t)), kMinRecords, kMaxRecords);
    capacity_ = std::bit_floor(std::max<std::size_t>(n, 1));
    words_ = std::make_unique<std::atomic<uint64_t>[]>(capacity_ * width_);
    // The first pass of the ring: no slot holds a record yet.
    for (std::size_t s = 0; s < capacity_; ++s) words_[s * width_ + kStamp].store(kWriting, std::memory_order_relaxed);
}

void SampleBuffer::begin(const std::vector<LoggerInfo> &loggers) {
    // The ring was sized for these loggers; another set would not fit its slots.
    if (loggers.size() != loggers_.size())
        throw std::logic_error("the sample buffer was made for " + std::to_string(loggers_.size()) +
                               " loggers, not " + std::to_string(loggers.size()));
}

// The writer never waits for a reader. It marks the slot as being written, stores the fields, then
// stamps it with the record's number, and last raises written_. There must be a single writer,
// since written_ is loaded and stored without a read-modify-write.
void SampleBuffer::record(std::size_t logger, double time, const double *values) {
    const uint64_t n = written_.load(std::memory_order_relaxed);
    // With 512 slots, record 1000 goes to slot 488, over record 488.
    std::atomic<uint64_t> *slot = &words_[(n & (capacity_ - 1)) * width_];
    slot[kStamp].store(kWriting, std::memory_order_relaxed);
    // Orders the mark before the field stores: a reader that picked up a new field finds a changed
    // stamp when it checks again.
    std::atomic_thread_fence(std::memory_order_release);
    // steps_ moves on in endStep(), so records made within the same step carry the same number.
    slot[kStep].store(static_cast<uint64_t>(steps_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    slot[kTime].store(bitsOf(time), std::memory_order_relaxed);
    // The wall clock is read for one record in kWallEvery; the others carry kNoWall.
    slot[kWall].store(bitsOf(n % kWallEvery == 0 ? wallMilliseconds() : kNoWall), std::memory_order_relaxed);
    slot[kLogger].store(logger, std::memory_order_relaxed);
    const std::size_t columns = columns_[logger];
    for (std::size_t c = 0; c < columns; ++c) slot[kValues + c].store(bitsOf(values[c]), std::memory_order_relaxed);
    slot[kStamp].store(n, std::memory_order_release);
    written_.store(n + 1, std::memory_order_release);
}

// One writer: no read-modify-write is needed.
void SampleBuffer::endStep() { steps_.store(steps_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

// The release order lets a thread that sees the flag with an acquire load also see the records
// written before it.
void SampleBuffer::finish() { finished_.store(true, std::memory_order_release); }

// Appends to out and returns how many records were lost. The position is the caller's own and the
// ring is not changed, so readers do not disturb each other. next must not be above the number
// written, or the unsigned difference wraps.
uint64_t SampleBuffer::read(uint64_t &next, SampleRows &out, std::size_t max) const {
    uint64_t lost = 0;
    const uint64_t end = written_.load(std::memory_order_acquire);
    if (end - next > capacity_) {
        // With 512 slots, next = 100 and 1000 written, the oldest record still held is 488: 388
        // are lost and reading goes on from there.
        lost += end - capacity_ - next;
        next = end - capacity_;
    }
    std::size_t taken = 0;
    // Lost records do not count towards max, and next stops at the first record not yet looked at,
    // where the following call resumes.
    for (; next < end && taken < max; ++next) {
        const std::atomic<uint64_t> *slot = &words_[(next & (capacity_ - 1)) * width_];
        if (slot[kStamp].load(std::memory_order_acquire) != next) {
            ++lost;  // overwritten by a later record
            continue;
        }
        SampleRows::Row row;
        row.record = next;
        row.step = static_cast<long long>(slot[kStep].load(std::memory_order_relaxed));
        row.time = doubleOf(slot[kTime].load(std::memory_order_relaxed));
        row.wall = doubleOf(slot[kWall].load(std::memory_order_relaxed));
        row.logger = static_cast<std::size_t>(slot[kLogger].load(std::memory_order_relaxed));
        row.first = out.values.size();
        // The logger number may come from a half-written slot, so it is checked before it is used
        // as an index.
        const std::size_t columns = row.logger < loggers_.size() ? loggers_[row.logger].columns.size() : 0;
        for (std::size_t c = 0; c < columns; ++c)
            out.values.push_back(doubleOf(slot[kValues + c].load(std::memory_order_relaxed)));
        // Keeps the field loads before the second look at the stamp; without it the check could
        // pass on fields read later.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot[kStamp].load(std::memory_order_relaxed) != next || row.logger >= loggers_.size()) {
            out.values.resize(row.first);  // torn by the writer: it is lost
            ++lost;
            continue;
        }
        out.rows.push_back(row);
        ++taken;
    }
    return lost;
}

}  // namespace hostsim::sim
