// Pacing a run to the wall clock: step k starts no earlier than k steps after the
// first (absolute deadlines, so that waiting errors do not add up). Every wake-up's
// lateness (how long after its deadline the step could start) is measured into a
// histogram of whole microseconds, so that the median, the 99th percentile and the
// worst are known without keeping the samples. A step whose work ends after the next
// step's deadline has overrun; the pacer counts those too.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace hostsim::sim {

class Pacer {
public:
    explicit Pacer(double step);
    // Waits for step k's deadline (the first call sets the clock's origin) and measures
    // how late it woke. Returns early when a signal interrupts the wait.
    void wait(long long k);
    // After step k's work.
    void done(long long k);

    // Lateness of the wake-ups so far, in seconds; 0 before the first.
    double latenessMedian() const { return percentile(0.5); }
    double latenessP99() const { return percentile(0.99); }
    double latenessWorst() const { return worstWake_; }
    long long wakeUps() const { return wakeUps_; }
    // Steps whose work ended after the next step's deadline, so far.
    long long overruns() const { return overruns_; }

    // "no step overran its 0.001 s; wake-up lateness median 0.052 ms, p99 0.085 ms,
    // worst 0.35 ms over 2001 steps", or "3 of 2001 steps overran their 0.001 s (the
    // worst by 1.2 ms); wake-up lateness ...".
    std::string report(long long steps) const;

private:
    timespec deadline(long long k) const;
    double percentile(double fraction) const;
    double step_;
    timespec origin_{};
    bool started_ = false;
    long long overruns_ = 0;
    double worst_ = 0;  // the worst overrun, seconds
    // wakeCounts_[u]: wake-ups u microseconds late; the last bucket holds all later
    // ones, whose worst is kept exactly.
    std::vector<uint32_t> wakeCounts_;
    long long wakeUps_ = 0;
    double worstWake_ = 0;  // seconds
};

}  // namespace hostsim::sim
