// The run loop. A step allocates nothing, looks nothing up and formats nothing: the
// blocks, their hits and the flag arrays are all prepared before the first step.
#include "hostsim/sim/runner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hostsim/model/report.h"
#include "hostsim/sim/huge_pages.h"
#include "hostsim/sim/log.h"

namespace hostsim::sim {

// In doubles 0.3 / 0.1 comes out just below 3; the margin lifts it back, and the step at t = 0
// makes it 4 steps. The step must be above zero.
long long stepsThrough(double stop, double step) {
    // The margin keeps a stop time that is a whole number of steps from losing its
    // last step to rounding.
    return static_cast<long long>(std::floor(stop / step + 1e-9)) + 1;
}

Runner::Runner(Simulation &sim) : sim_(sim) {
    // The offset becomes the first step with a hit: offset 2 and period 5 give hits at steps 2, 7,
    // 12.
    for (std::size_t b : sim.order) {
        const Timing &t = sim.timing[b];
        entries_.push_back({sim.blocks[b].get(), t.offset, t.period, false});
    }
    // updates_ points into entries_, so it is filled once entries_ has its final size: a later
    // push_back could move the entries and leave these pointers dangling.
    for (Entry &e : entries_)
        if (e.block->hasUpdate()) updates_.push_back(&e);
    fetchAhead_ = entries_.size() >= kFetchFrom;
}

// After the start calls, which is when blocks have made what their work vectors point
// to: each block's step memory as the distinct lines it falls in.
void Runner::listStepMemory() {
    lines_.clear();
    linesPerEntry_ = 0;
    if (!fetchAhead_) return;
    std::vector<std::vector<const void *>> lists(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::vector<const void *> &list = lists[i];
        entries_[i].block->stepMemory(list);
        // The mask clears the address bits within a line, which needs kCacheLine to be a power of
        // two. Addresses in the same line become equal, so the sort and unique below leave one of
        // them.
        for (const void *&a : list) a = reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(a) & ~(kCacheLine - 1));
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        linesPerEntry_ = std::max(linesPerEntry_, list.size());
    }
    // Every entry has the same number of lines, its last one repeated, so that the
    // loop that fetches them always runs the same length.
    lines_.reserve(entries_.size() * linesPerEntry_);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<const void *> &list = lists[i];
        // A block that named no memory stands in with its own address, so that back() has an
        // element to repeat. If no block named any, linesPerEntry_ is 0 and the resize drops it
        // again.
        if (list.empty()) list.push_back(entries_[i].block);
        list.resize(linesPerEntry_, list.back());
        lines_.insert(lines_.end(), list.begin(), list.end());
    }
}

// Used for failures of the start, step and end calls alike, so that they read the same.
std::string Runner::message(const std::string &block, const std::string &phase, const std::string &what) const {
    return sim_.model.file + ": " + block + " " + phase + ": " + what;
}

// Reads what the failed step left in the context, so it is meaningful only after step() has
// returned false.
std::string Runner::failureMessage() const {
    const RunContext &c = sim_.context;
    return message(c.failedBlock, "at t=" + formatTime(c.time) + " s", c.message);
}

std::string Runner::start(long long plannedSteps) {
    sim_.recorder.begin();
    for (std::size_t b : sim_.startOrder) {
        Block &block = *sim_.blocks[b];
        // Counted before the call, so that a block whose own start fails still gets its end call.
        ++started_;
        std::string failure = block.start();
        if (!failure.empty()) {
            sim_.context.fail(block.where(), failure);
            return message(block.where(), "at the start of the run", failure);
        }
    }
    listStepMemory();
    // Must follow listStepMemory(), which fills lines_ with the addresses handed over here.
    if (fetchAhead_ && plannedSteps >= kHugePagesFrom) backWithHugePages(lines_);
    return {};
}

// Two passes: the hit blocks' outputs in running order, then the updates, so no block's update
// runs before the outputs of the step are done. Steps must be made in succession from 0: if the
// step held in an entry's next were skipped, the equality test would never match again and the
// block would stay silent.
bool Runner::step(long long k) {
    RunContext &c = sim_.context;
    c.time = static_cast<double>(k) * sim_.model.step;
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The bound keeps the look-ahead inside lines_; the last kFetchAhead entries have nothing
        // further ahead to fetch.
        if (fetchAhead_ && i + kFetchAhead < count) {
            const void *const *ahead = lines_.data() + (i + kFetchAhead) * linesPerEntry_;
            for (std::size_t l = 0; l < linesPerEntry_; ++l) __builtin_prefetch(ahead[l]);
        }
        Entry &e = entries_[i];
        // The result is kept for the update pass, since next has moved on to the following hit by
        // then.
        e.hit = k == e.next;
        if (!e.hit) continue;
        e.next += e.period;
        if (!e.block->outputs(c, 0)) return false;
    }
    for (Entry *e : updates_)
        if (e->hit && !e->block->update(c, 0)) return false;
    // Reached only when no call failed: a step that broke off is not closed in the recorder.
    sim_.recorder.endStep();
    return true;
}

// Runs between two steps, so a step sees the values either before or after a change. An empty text
// from applyValues means applied; any other text goes back as the reason for the refusal.
void Runner::applyChanges(ChangeQueue &queue, long long k) {
    queue.take(taken_);
    for (const std::shared_ptr<Change> &c : taken_) {
        if (!c->take()) continue;  // withdrawn by its sender
        Change::Answer a;
        a.message = applyValues(c->values(), c->saved());
        a.outcome = a.message.empty() ? Change::Answer::Outcome::applied : Change::Answer::Outcome::refused;
        a.step = k;
        a.time = static_cast<double>(k) * sim_.model.step;
        c->answer(std::move(a));
    }
    // Lets go of the shared changes but keeps the vector's capacity for the next step.
    taken_.clear();
}

std::vector<std::string> Runner::end() {
    std::vector<std::string> messages;
    // started_ is a prefix of the start order, so after a failed start the blocks behind the
    // failing one get no end call. A failing end call does not stop the others.
    for (std::size_t i = 0; i < started_; ++i) {
        Block &block = *sim_.blocks[sim_.startOrder[i]];
        std::string failure = block.end();
        if (!failure.empty())
            messages.push_back(message(block.where(), "at the end of the run", failure));
    }
    // A second end() then makes no end calls.
    started_ = 0;
    sim_.recorder.finish();
    return messages;
}

RunResult Runner::run(const RunOptions &options) {
    RunResult result;
    std::string failure = start(options.steps);
    if (!failure.empty()) {
        result.outcome = RunResult::Outcome::failed;
        result.messages.push_back(failure);
    }
    // A failed start skips the loop but still passes through the closing of the queue and the end
    // calls below.
    for (long long k = 0; failure.empty() && k < options.steps; ++k) {
        if (options.stopRequested && *options.stopRequested) {
            result.outcome = RunResult::Outcome::interrupted;
            break;
        }
        if (options.beforeStep) options.beforeStep(k, static_cast<double>(k) * sim_.model.step);
        if (options.changes) applyChanges(*options.changes, k);
        if (!step(k)) {
            result.outcome = RunResult::Outcome::failed;
            result.messages.push_back(failureMessage());
            break;
        }
        // Set before afterStep is asked, so a step after which the run is interrupted still counts
        // as done.
        result.stepsDone = k + 1;
        if (options.afterStep && !options.afterStep(k)) {
            result.outcome = RunResult::Outcome::interrupted;
            break;
        }
    }
    if (options.changes)
        options.changes->close("the run ended after " + model::plural(result.stepsDone, "step"));
    for (std::string &m : end()) result.messages.push_back(std::move(m));
    // A failing end call turns a completed run into a failed one; an interrupted run stays
    // interrupted and just carries the messages.
    if (result.outcome == RunResult::Outcome::completed && !result.messages.empty())
        result.outcome = RunResult::Outcome::failed;
    return result;
}

}  // namespace hostsim::sim
