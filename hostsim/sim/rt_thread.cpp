// SCHED_FIFO, locked memory and the least timer slack for the stepping thread, each
// tried on its own and each said as it came out.
#include "hostsim/sim/rt_thread.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace hostsim::sim {

namespace {

// The least timer slack a thread can have (0 would mean the default again). A
// SCHED_FIFO thread has none anyway; this is for a thread left at normal priority.
constexpr unsigned long kTimerSlackNanoseconds = 1;

// The value after "Name:" on this process's line of that name in /proc/self/status.
std::optional<std::string> statusField(const std::string &name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return std::nullopt;
}

// CAP_IPC_LOCK lets a process lock more than RLIMIT_MEMLOCK.
bool mayLockBeyondTheLimit() {
    const std::optional<std::string> effective = statusField("CapEff");
    if (!effective) return false;
    const uint64_t caps = std::strtoull(effective->c_str(), nullptr, 16);
    return (caps >> CAP_IPC_LOCK) & 1u;
}

// Kilobytes of this process's memory that are locked (VmLck), when /proc tells.
std::optional<long> lockedKilobytes() {
    const std::optional<std::string> locked = statusField("VmLck");
    if (!locked) return std::nullopt;
    return std::strtol(locked->c_str(), nullptr, 10);
}

std::string memoryLimit(const rlimit &limit) {
    if (limit.rlim_cur == RLIM_INFINITY) return "RLIMIT_MEMLOCK unlimited";
    return "RLIMIT_MEMLOCK " + std::to_string(limit.rlim_cur / 1024) + " KiB";
}

}  // namespace

RealtimeThread::RealtimeThread() {
    const std::string priority = raise();
    const std::string memory = lockMemory();
    statement_ = priority + "; " + memory + "; " + leastTimerSlack();
}

RealtimeThread::~RealtimeThread() {
    if (raised_) pthread_setschedparam(pthread_self(), formerPolicy_, &formerParam_);
    if (locked_) munlockall();
}

std::string RealtimeThread::raise() {
    const std::string wanted = "SCHED_FIFO priority " + std::to_string(kRealtimePriority);
    pthread_getschedparam(pthread_self(), &formerPolicy_, &formerParam_);
    sched_param p{};
    p.sched_priority = kRealtimePriority;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    if (error == 0) {
        raised_ = true;
        return "stepping at " + wanted;
    }
    return "stepping at normal priority: " + wanted + " refused (" + std::strerror(error) +
           (error == EPERM ? "; it needs root or CAP_SYS_NICE)" : ")");
}

// Everything mapped now and later when the process may lock without bound; within a
// bounded RLIMIT_MEMLOCK only what is mapped now, since with later mappings locked too
// an allocation past the limit would fail in the middle of the run.
std::string RealtimeThread::lockMemory() {
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    const bool unbounded = limit.rlim_cur == RLIM_INFINITY || mayLockBeyondTheLimit();
    if (mlockall(MCL_CURRENT | (unbounded ? MCL_FUTURE : 0)) != 0)
        return std::string("memory not locked: mlockall: ") + std::strerror(errno) + " (" + memoryLimit(limit) + ")";
    // A build under a sanitizer accepts the call and locks nothing.
    if (lockedKilobytes() == 0L) {
        munlockall();
        return "memory not locked: mlockall returned success but nothing is locked";
    }
    locked_ = true;
    if (!unbounded) return "memory locked as mapped now, not what is mapped later (" + memoryLimit(limit) + ")";
    return "memory locked";
}

void leaveRealtime() {
    const sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
}

std::string RealtimeThread::leastTimerSlack() {
    if (prctl(PR_SET_TIMERSLACK, kTimerSlackNanoseconds) != 0)
        return std::string("timer slack not set: ") + std::strerror(errno);
    return "timer slack " + std::to_string(kTimerSlackNanoseconds) + " ns";
}

}  // namespace hostsim::sim
