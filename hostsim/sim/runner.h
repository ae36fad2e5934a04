// A run of a set-up model: the start calls, the steps, and the end calls, in the
// order of flags.h. A failure or a stop request ends the steps; every block whose
// start call was made then gets its end call, whatever happened.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/sim/changes.h"
#include "hostsim/sim/setup.h"

namespace hostsim::sim {

struct RunOptions {
    long long steps = 0;  // steps k = 0 .. steps - 1, at the times k * step
    // Set from elsewhere (a signal handler): the run ends before the next step.
    const volatile std::sig_atomic_t *stopRequested = nullptr;
    // Called before each step's outputs with the step and its time.
    std::function<void(long long step, double time)> beforeStep;
    // Called after each step; returns false to end the run (as a stop request).
    std::function<bool(long long step)> afterStep;
    // Changes of tunable values, applied between two steps: those waiting once step
    // k's beforeStep has returned hold from step k on. Closed when the run ends.
    ChangeQueue *changes = nullptr;
};

// The number of steps from t = 0 to `stop`, both included, in steps of `step`.
long long stepsThrough(double stop, double step);

struct RunResult {
    enum class Outcome { completed, failed, interrupted } outcome = Outcome::completed;
    long long stepsDone = 0;            // steps whose every call completed
    std::vector<std::string> messages;  // the failure, then failing end calls
};

class Runner {
public:
    explicit Runner(Simulation &sim);

    // The start calls in start order; the failure message, or empty. `plannedSteps`
    // is how many steps the caller means to make (0: few or not known): a large
    // model's step memory goes onto huge pages when the run is long enough to repay
    // the copy (some 14 us a block, against some 20 ns a block-step saved).
    std::string start(long long plannedSteps = 0);
    // One step: the outputs of every block with a hit, then their updates. False on a
    // failure, which stays in the simulation's context.
    bool step(long long k);
    // The end call of every block whose start call was made, in start order; one
    // message per failing call.
    std::vector<std::string> end();

    // start, the steps, end.
    RunResult run(const RunOptions &options);

    // "<file>: block 'dac' (pbvo) at t=0.25 s: <message>" for the failure of a step.
    std::string failureMessage() const;

    // Applies the changes waiting in the queue, each whole or not at all, so that they
    // hold from step k on, and answers each.
    void applyChanges(ChangeQueue &queue, long long k);

private:
    // "<file>: <block> <phase>: <what>", the form of every failure of a run.
    std::string message(const std::string &block, const std::string &phase, const std::string &what) const;

    // A step reads the entries in order and fetches the memory of the block a few
    // entries ahead (its lines in lines_), so that a large model's blocks do not wait
    // on memory one after another.
    struct Entry {
        Block *block;
        long long next;       // the next step with a hit
        long long period;     // in steps
        bool hit;
    };
    void listStepMemory();
    static constexpr std::size_t kFetchAhead = 4;
    // Below this many entries a model's step memory stays in the caches, and fetching
    // ahead would only add work.
    static constexpr std::size_t kFetchFrom = 1000;
    static constexpr long long kHugePagesFrom = 1000;  // planned steps
    bool fetchAhead_ = false;
    Simulation &sim_;
    std::vector<Entry> entries_;     // the model's own blocks, in running order
    std::vector<const void *> lines_;  // what each entry's block reads, linesPerEntry_ each
    std::size_t linesPerEntry_ = 0;
    std::vector<Entry *> updates_;   // those with states
    std::size_t started_ = 0;        // blocks of the start order whose start call was made
    std::vector<std::shared_ptr<Change>> taken_;  // reused: taking changes allocates nothing
};

}  // namespace hostsim::sim
