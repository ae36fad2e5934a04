// The ring between the stepping thread and the live page's readers: records read back
// in order with their steps, a reader that falls behind loses the oldest and is told
// how many, and a reader racing the writer never keeps a record that was overwritten
// while it copied it.
#include "hostsim/sim/sample_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hostsim::sim {
namespace {

// Logger 0 takes three values a record and logger 1 takes one. The tests pass these indices to
// record with arrays of matching length and give no separate count, so a change of order or width
// here must be carried into them.
std::vector<LoggerInfo> twoLoggers() {
    return {{"scope", {"a", "b", "c"}, {"V", "V", "V"}, false}, {"events", {"n"}, {""}, true}};
}

TEST(SampleBuffer, RecordsReadBackInOrderWithTheirSteps) {
    SampleBuffer buffer(twoLoggers(), 16);
    buffer.begin(twoLoggers());
    for (int k = 0; k < 3; ++k) {
        // The one-value logger goes first in each step, so even record numbers belong to logger 1
        // and odd ones to logger 0. Both come before endStep and so share step k.
        const double called[1] = {100.0 + k};
        buffer.record(1, k * 0.5, called);
        const double own[3] = {k * 1.0, k * 2.0, k * 3.0};
        buffer.record(0, k * 0.5, own);
        buffer.endStep();
    }
    EXPECT_EQ(buffer.steps(), 3);
    EXPECT_FALSE(buffer.finished());
    uint64_t next = 0;
    SampleRows rows;
    EXPECT_EQ(buffer.read(next, rows, 100), 0u);
    // Three steps of two records each; read moves the caller's cursor to the record after the last
    // one it took.
    EXPECT_EQ(next, 6u);
    ASSERT_EQ(rows.rows.size(), 6u);
    for (int k = 0; k < 3; ++k) {
        const SampleRows::Row &e = rows.rows[2 * k], &o = rows.rows[2 * k + 1];
        EXPECT_EQ(e.record, 2u * k);
        EXPECT_EQ(e.step, k);
        EXPECT_EQ(e.logger, 1u);
        EXPECT_EQ(rows.values[e.first], 100.0 + k);
        EXPECT_EQ(o.step, k);
        EXPECT_EQ(o.time, k * 0.5);
        EXPECT_EQ(o.logger, 0u);
        // A row's first is the index of its first value in rows.values. For k = 2 this is record
        // 5, whose third value is 6.0.
        EXPECT_EQ(rows.values[o.first + 2], k * 3.0);
    }
    // Values are packed at each logger's own width, 1 + 3 a step, with no padding to the widest.
    EXPECT_EQ(rows.values.size(), 3u * 4u);
    buffer.finish();
    EXPECT_TRUE(buffer.finished());
}

TEST(SampleBuffer, AReaderReadsAtMostWhatItAsksForAndGoesOnFromThere) {
    SampleBuffer buffer(twoLoggers(), 64);
    const double v[3] = {1, 2, 3};
    for (int i = 0; i < 10; ++i) buffer.record(0, i, v);
    uint64_t next = 0;
    SampleRows rows;
    EXPECT_EQ(buffer.read(next, rows, 4), 0u);
    EXPECT_EQ(rows.rows.size(), 4u);
    rows.clear();
    EXPECT_EQ(buffer.read(next, rows, 100), 0u);
    ASSERT_EQ(rows.rows.size(), 6u);
    // The first read took records 0 to 3, so the second starts at 4 and finds the other six.
    EXPECT_EQ(rows.rows.front().record, 4u);
    EXPECT_EQ(rows.rows.front().time, 4);
}

TEST(SampleBuffer, AReaderTooFarBehindLosesTheOldestAndIsToldHowMany) {
    SampleBuffer buffer(twoLoggers(), 8);
    EXPECT_EQ(buffer.capacity(), 8u);
    const double v[3] = {0, 0, 0};
    uint64_t slow = 0, fast = 0;
    SampleRows rows;
    for (int i = 0; i < 20; ++i) {
        buffer.record(0, i, v);
        rows.clear();
        EXPECT_EQ(buffer.read(fast, rows, 100), 0u) << "a reader that keeps up loses nothing";
    }
    rows.clear();
    // Of 20 records the ring still holds the last 8, numbers 12 to 19, so a cursor at 0 has missed
    // 0 to 11.
    EXPECT_EQ(buffer.read(slow, rows, 100), 12u);
    ASSERT_EQ(rows.rows.size(), 8u);
    EXPECT_EQ(rows.rows.front().record, 12u);
    EXPECT_EQ(rows.rows.back().time, 19);
}

TEST(SampleBuffer, SizedByItsWidestLoggerWithinItsBounds) {
    // With no capacity given, the widths decide it: 10000 columns push it down to the lower bound,
    // while three columns reach the upper one.
    std::vector<LoggerInfo> wide = {{"w", std::vector<std::string>(10000, "x"), std::vector<std::string>(10000), false}};
    SampleBuffer buffer(wide);
    EXPECT_EQ(buffer.capacity(), SampleBuffer::kMinRecords);
    SampleBuffer narrow(twoLoggers());
    EXPECT_EQ(narrow.capacity(), SampleBuffer::kMaxRecords);
}

// Each record's values are its number, so a reader can tell a torn copy.
TEST(SampleBuffer, AReaderRacingTheWriterKeepsOnlyWholeRecords) {
    SampleBuffer buffer(twoLoggers(), 64);
    constexpr uint64_t kRecords = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t i = 0; i < kRecords; ++i) {
            const double d = static_cast<double>(i);
            const double v[3] = {d, d, d};
            buffer.record(0, d, v);
            // Ending the step after each record keeps step and record numbers equal, which the
            // reader checks below.
            buffer.endStep();
        }
        done = true;
    });
    uint64_t next = 0, lost = 0, kept = 0;
    SampleRows rows;
    // The order of the two tests matters. done is set after the last record, so once it reads true
    // written() is final and the loop drains what remains. Asking written() first could end the
    // loop with records added in between left uncounted.
    while (!done || next < buffer.written()) {
        rows.clear();
        lost += buffer.read(next, rows, 16);
        for (const SampleRows::Row &r : rows.rows) {
            const double d = static_cast<double>(r.record);
            ASSERT_EQ(r.time, d);
            ASSERT_EQ(r.step, static_cast<long long>(r.record));
            for (int c = 0; c < 3; ++c) ASSERT_EQ(rows.values[r.first + c], d);
        }
        kept += rows.rows.size();
    }
    writer.join();
    // How many are lost depends on thread timing, so only the sum is fixed.
    EXPECT_EQ(kept + lost, kRecords) << "every record is either read or counted lost";
}

}  // namespace
}  // namespace hostsim::sim
