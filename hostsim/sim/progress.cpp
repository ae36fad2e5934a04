// The progress bar.
#include "hostsim/sim/progress.h"

#include <cstdio>

namespace hostsim::sim {

namespace {
// Draws a bar in place on standard error and serves as a timer for periodic work. tick reads the
// clock only on every clockEvery_-th step and sets due_ no more often than kRedrawEvery, even when
// the bar is disabled or not yet shown. finish erases the line only if one was drawn.
constexpr auto kShowAfter = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);
constexpr int kBarWidth = 40;
}  // namespace

// clockEvery is raised to at least 1 because tick takes a remainder by it.
Progress::Progress(long long steps, double step, bool enabled, long long clockEvery)
    : steps_(steps), clockEvery_(clockEvery < 1 ? 1 : clockEvery), step_(step), enabled_(enabled), start_(Clock::now()), last_(start_) {}

void Progress::tick(long long k) {
    due_ = false;
    if (k % clockEvery_ != 0) return;
    Clock::time_point now = Clock::now();
    if (now - last_ < kRedrawEvery) return;
    last_ = now;
    due_ = true;
    if (!enabled_ || now - start_ < kShowAfter || steps_ <= 0) return;
    shown_ = true;
    double done = static_cast<double>(k + 1) / static_cast<double>(steps_);
    int filled = static_cast<int>(done * kBarWidth);
    char bar[kBarWidth + 1];
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    // Back to the line's start, and the rest of the old line cleared after the new
    // one: a shorter text leaves nothing of a longer one behind.
    std::fprintf(stderr, "\r[%s] %3d%%  t = %g of %g s\033[K", bar, static_cast<int>(done * 100),
                 static_cast<double>(k) * step_, static_cast<double>(steps_ - 1) * step_);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace hostsim::sim
