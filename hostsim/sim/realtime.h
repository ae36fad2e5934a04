// Pacing a run to the wall clock: step k starts no earlier than k steps after the
// first (absolute deadlines, so that waiting errors do not add up). A step whose
// work ends after the next step's deadline has overrun; the pacer counts those and
// keeps the worst lateness.
#pragma once

#include <ctime>
#include <string>

namespace hostsim::sim {

class Pacer {
public:
    explicit Pacer(double step);
    // Waits for step k's deadline (the first call sets the clock's origin). Returns
    // early when a signal interrupts the wait.
    void wait(long long k);
    // After step k's work.
    void done(long long k);

    // "no step overran its 0.001 s" or "3 of 2001 steps overran their 0.001 s (the worst by
    // 1.2 ms)".
    std::string report(long long steps) const;

private:
    timespec deadline(long long k) const;
    double step_;
    timespec origin_{};
    bool started_ = false;
    long long overruns_ = 0;
    double worst_ = 0;  // seconds
};

}  // namespace hostsim::sim
