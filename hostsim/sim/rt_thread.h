// The stepping thread of a paced run made as real-time as the process may make it:
// the SCHED_FIFO policy at a fixed priority (so that no ordinary thread delays its
// wake-up), the process's memory locked (so that no step waits on a page fault), and
// the least timer slack (so that a wake-up is not deferred to batch timers). What it
// could not get it says, and the run goes on without it.
#pragma once

#include <sched.h>

#include <string>

namespace hostsim::sim {

// The stepping thread's SCHED_FIFO priority: above the kernel's threaded interrupt
// handlers (50), below its own watchdog and migration threads (99).
constexpr int kRealtimePriority = 80;

// Made on the stepping thread, before its first step; while it lives that thread
// keeps what it got. Its end gives the thread back its former policy and unlocks the
// memory it locked.
class RealtimeThread {
public:
    RealtimeThread();
    ~RealtimeThread();
    RealtimeThread(const RealtimeThread &) = delete;
    RealtimeThread &operator=(const RealtimeThread &) = delete;

    // What it got, one line: "stepping at SCHED_FIFO priority 80; memory locked;
    // timer slack 1 ns", or with the part refused and why: "stepping at normal
    // priority: SCHED_FIFO priority 80 refused (Operation not permitted; it needs root
    // or CAP_SYS_NICE); ...".
    const std::string &statement() const { return statement_; }
    bool realtimePriority() const { return raised_; }
    bool memoryLocked() const { return locked_; }

private:
    std::string raise();
    std::string lockMemory();
    std::string leastTimerSlack();

    std::string statement_;
    bool raised_ = false;
    bool locked_ = false;
    int formerPolicy_ = SCHED_OTHER;
    sched_param formerParam_{};
};

// A thread started by the stepping thread inherits its policy: one that must not
// compete with it for the processor (a writer of files) calls this first.
void leaveRealtime();

}  // namespace hostsim::sim
