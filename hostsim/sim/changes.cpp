// Applying a whole change, and the hand-over between submitters and the stepping
// thread.
#include "hostsim/sim/changes.h"

#include <algorithm>
#include <thread>

namespace hostsim::sim {

namespace {

constexpr std::chrono::microseconds kAnswerPoll{50};

}  // namespace

std::string applyValues(const std::vector<Assignment> &values, std::vector<double> &saved) {
    saved.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        saved[i] = *values[i].where;
        *values[i].where = values[i].value;
    }
    std::string refusal;
    for (std::size_t i = 0; i < values.size() && refusal.empty(); ++i) {
        Block *b = values[i].block;
        // Each block once: at its first value.
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j) seen = values[j].block == b;
        if (seen) continue;
        const std::string failure = b->recheck();
        if (!failure.empty()) refusal = b->where() + ": " + failure;
    }
    if (!refusal.empty())
        for (std::size_t i = values.size(); i-- > 0;) *values[i].where = saved[i];
    return refusal;
}

Change::Change(std::vector<Assignment> values) : values_(std::move(values)), saved_(values_.size()) {}

bool Change::take() {
    int expected = waiting;
    return state_.compare_exchange_strong(expected, taken);
}

void Change::answer(Answer a) {
    answer_ = std::move(a);
    state_.store(answered, std::memory_order_release);
}

// The submitter looks for the answer every kAnswerPoll rather than being woken: a
// wake-up from the stepping thread would let the submitter's thread run in its place
// on its processor, and the step would end late.
Change::Answer Change::await(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (state_.load(std::memory_order_acquire) == answered) return answer_;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kAnswerPoll);
    }
    int expected = waiting;
    if (state_.compare_exchange_strong(expected, withdrawn)) {
        Answer a;
        a.message = "the run did not take the change within " + std::to_string(limit.count()) + " ms";
        return a;
    }
    // Taken: the runner is applying it now and answers before its next step.
    while (state_.load(std::memory_order_acquire) != answered) std::this_thread::sleep_for(kAnswerPoll);
    return answer_;
}

void ChangeQueue::submit(const std::shared_ptr<Change> &change) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        const std::string why = why_;
        lock.unlock();
        if (change->take()) change->answer({Change::Answer::Outcome::notRun, 0, 0, why});
        return;
    }
    waiting_.push_back(change);
    pending_.store(true, std::memory_order_release);
}

void ChangeQueue::take(std::vector<std::shared_ptr<Change>> &out) {
    if (!pending_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the next step looks again
    out.swap(waiting_);
    pending_.store(false, std::memory_order_relaxed);
}

void ChangeQueue::close(const std::string &why) {
    std::vector<std::shared_ptr<Change>> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        why_ = why;
        left.swap(waiting_);
        pending_.store(false);
    }
    for (const std::shared_ptr<Change> &c : left)
        if (c->take()) c->answer({Change::Answer::Outcome::notRun, 0, 0, why});
}

}  // namespace hostsim::sim
