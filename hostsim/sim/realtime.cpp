// Wall-clock pacing with absolute deadlines on the monotonic clock.
#include "hostsim/sim/realtime.h"

#include <cmath>
#include <cstdio>

#include "hostsim/array.h"
#include "hostsim/model/report.h"

namespace hostsim::sim {

namespace {

constexpr long kNanosPerSecond = 1000000000L;

double seconds(const timespec &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; }

}  // namespace

Pacer::Pacer(double step) : step_(step) {}

timespec Pacer::deadline(long long k) const {
    double offset = static_cast<double>(k) * step_;
    double whole = std::floor(offset);
    timespec t = origin_;
    t.tv_sec += static_cast<time_t>(whole);
    t.tv_nsec += static_cast<long>((offset - whole) * 1e9);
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
    timespec until = deadline(k);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

void Pacer::done(long long k) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    double late = seconds(now) - seconds(deadline(k + 1));
    if (late <= 0) return;
    ++overruns_;
    if (late > worst_) worst_ = late;
}

std::string Pacer::report(long long steps) const {
    if (overruns_ == 0) return "no step overran its " + formatNumber(step_) + " s";
    char worst[32];
    std::snprintf(worst, sizeof worst, "%.3g ms", worst_ * 1e3);
    return std::to_string(overruns_) + " of " + model::plural(steps, "step") +
           (overruns_ == 1 ? " overran its " : " overran their ") +
           formatNumber(step_) + " s (the worst by " + worst + ")";
}

}  // namespace hostsim::sim
