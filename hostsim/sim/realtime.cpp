// Wall-clock pacing with absolute deadlines on the monotonic clock.
#include "hostsim/sim/realtime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hostsim/runtime/array.h"
#include "hostsim/model/report.h"

namespace hostsim::sim {

namespace {

constexpr long kNanosPerSecond = 1000000000L;
// Lateness is counted in whole microseconds up to 100 ms (a wake-up later than that
// is an outlier, counted in the last bucket; the worst is kept exactly).
constexpr std::size_t kLatenessBuckets = 100000;
constexpr double kBucketSeconds = 1e-6;

double seconds(const timespec &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

// Three significant digits: 0.0000521 s gives "0.0521 ms".
std::string milliseconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g ms", s * 1e3);
    return text;
}

}  // namespace

Pacer::Pacer(double step) : step_(step), wakeCounts_(kLatenessBuckets, 0) {}

// The offset is computed from k afresh, so rounding does not build up from step to step. With a
// step of 0.25 s, k = 7 gives 1.75 s: one whole second and 750000000 ns.
timespec Pacer::deadline(long long k) const {
    double offset = static_cast<double>(k) * step_;
    double whole = std::floor(offset);
    timespec t = origin_;
    t.tv_sec += static_cast<time_t>(whole);
    t.tv_nsec += static_cast<long>((offset - whole) * 1e9);
    // One carry is enough, as both parts are below a second: 600000000 + 750000000 ns becomes
    // 350000000 ns and one second more.
    if (t.tv_nsec >= kNanosPerSecond) {
        t.tv_nsec -= kNanosPerSecond;
        ++t.tv_sec;
    }
    return t;
}

void Pacer::wait(long long k) {
    if (!started_) {
        clock_gettime(CLOCK_MONOTONIC, &origin_);
        started_ = true;
    }
    const timespec until = deadline(k);
    // With an absolute deadline already past, the sleep returns at once, so a run that fell behind
    // catches up without waiting.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A wait cut short by a signal ends before its deadline; it counts as zero late, which also
    // keeps the conversion to an unsigned bucket in range.
    const double late = std::max(0.0, seconds(now) - seconds(until));
    // 52.4 us late falls in bucket 52; 0.25 s would be bucket 250000 and goes into the last,
    // 99999.
    const auto bucket = std::min(static_cast<std::size_t>(late / kBucketSeconds), kLatenessBuckets - 1);
    ++wakeCounts_[bucket];
    ++wakeUps_;
    worstWake_ = std::max(worstWake_, late);
}

// Needs the origin that the first wait() sets, so wait(k) comes before done(k). Work that ends
// exactly on the next deadline is no overrun.
void Pacer::done(long long k) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double late = seconds(now) - seconds(deadline(k + 1));
    if (late <= 0) return;
    ++overruns_;
    if (late > worst_) worst_ = late;
}

// The bucket that holds the wake-up of this rank, as its upper edge (the last one:
// the worst itself).
double Pacer::percentile(double fraction) const {
    if (wakeUps_ == 0) return 0;
    // Ranks count from 1 and round up: of 2001 wake-ups the median is rank 1001 and the 99th
    // percentile rank 1981.
    const auto rank = static_cast<long long>(std::ceil(fraction * static_cast<double>(wakeUps_)));
    long long seen = 0;
    for (std::size_t u = 0; u + 1 < kLatenessBuckets; ++u) {
        seen += wakeCounts_[u];
        // The upper edge can lie past the worst sample: if that was 52.4 us, its bucket's edge is
        // 53 us, and the smaller value is given.
        if (seen >= rank) return std::min(static_cast<double>(u + 1) * kBucketSeconds, worstWake_);
    }
    return worstWake_;
}

std::string Pacer::report(long long steps) const {
    std::string text;
    if (overruns_ == 0) {
        text = "no step overran its " + formatNumber(step_) + " s";
    } else {
        text = std::to_string(overruns_) + " of " + model::plural(steps, "step") +
               (overruns_ == 1 ? " overran its " : " overran their ") + formatNumber(step_) +
               " s (the worst by " + milliseconds(worst_) + ")";
    }
    return text + "; wake-up lateness median " + milliseconds(latenessMedian()) + ", p99 " +
           milliseconds(latenessP99()) + ", worst " + milliseconds(latenessWorst()) + " over " +
           model::plural(wakeUps_, "step");
}

}  // namespace hostsim::sim
