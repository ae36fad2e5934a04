// A progress bar on standard error for a long run, when standard error is a
// terminal: it appears once the run has taken half a second, shows the simulated
// time, and is cleared at the end.
#pragma once

#include <chrono>

namespace hostsim::sim {

class Progress {
public:
    // The clock is read every clockEvery steps (1 for a paced run).
    Progress(long long steps, double step, bool enabled, long long clockEvery);
    // After step k; cheap between clock reads.
    void tick(long long k);
    // True every quarter second or so (for periodic work such as flushing a log).
    bool due() const { return due_; }
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    long long steps_, clockEvery_;
    double step_;
    bool enabled_;
    bool shown_ = false;
    bool due_ = false;
    Clock::time_point start_, last_;
};

}  // namespace hostsim::sim
