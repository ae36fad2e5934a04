// Changes of tunable values while a model runs: the one way in for a new value,
// whoever sends it (an external-mode download, a live page). A change is whole: all
// its values take effect between the same two steps, after the blocks they belong to
// have accepted them through their own re-check (flag 112, mdlCheckParameters, where a
// block has one), or none does. The runner answers each change once: the step from
// which it holds, or the block's refusal.
//
// Threads: any thread submits; only the stepping thread takes and answers. The
// stepping thread never waits on a lock here: it looks at an atomic flag before each
// step and takes the queue's lock only with try_lock (a submitter holds it for a
// vector push, never across I/O), and it answers with an atomic store that wakes
// nobody, so a slow or stalled client cannot delay a step.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostsim/sim/block.h"

namespace hostsim::sim {

// One value of a change: where it lives in a block (Block::tunableValue) and what it
// becomes.
struct Assignment {
    Block *block;
    double *where;
    double value;
};

// Writes the values, then re-checks each block they belong to (each once, in the
// order of their first value). When a block refuses, every value is put back as it
// was and the result is "block 'adc' (pbvi): <its message>"; empty when all accepted.
// `saved` is room for the old values, resized here (no allocation once large enough).
std::string applyValues(const std::vector<Assignment> &values, std::vector<double> &saved);

class Change {
public:
    struct Answer {
        enum class Outcome { applied, refused, notRun } outcome = Outcome::notRun;
        long long step = 0;   // applied: the first step computed with the new values
        double time = 0;      // that step's time
        std::string message;  // refused: the block's refusal; notRun: why it was not taken
    };

    explicit Change(std::vector<Assignment> values);
    const std::vector<Assignment> &values() const { return values_; }

    // Waits at most `limit` for the answer. When none came, the change is withdrawn if
    // the runner has not taken it yet (it is then never applied, and the answer says
    // so); once taken, it is waited for until answered.
    Answer await(std::chrono::milliseconds limit);

    // The stepping thread's side. take() is false when the change was withdrawn.
    bool take();
    void answer(Answer a);
    std::vector<double> &saved() { return saved_; }

private:
    enum State : int { waiting, taken, withdrawn, answered };
    std::vector<Assignment> values_;
    std::vector<double> saved_;  // the old values while applied; sized here, not in a step
    std::atomic<int> state_{waiting};
    Answer answer_;  // written by the runner before state_ becomes answered
};

class ChangeQueue {
public:
    // Queues the change; once the queue is closed it is answered at once, not run.
    void submit(const std::shared_ptr<Change> &change);
    // The stepping thread: moves the waiting changes into `out` (in submission order),
    // or nothing when none waits or a submitter holds the lock at this moment.
    void take(std::vector<std::shared_ptr<Change>> &out);
    // The run is over: every waiting change, and every later one, is answered notRun
    // with `why`.
    void close(const std::string &why);

private:
    std::atomic<bool> pending_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Change>> waiting_;
    bool closed_ = false;
    std::string why_;
};

}  // namespace hostsim::sim
