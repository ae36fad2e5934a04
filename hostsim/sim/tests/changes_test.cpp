// The hand-over of changes between a submitter and the stepping thread: what the
// runs of tgtsim cannot make happen on purpose (a change the runner does not take in
// time, a change sent after the run) is made to happen here.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "hostsim/sim/changes.h"

namespace {

using hostsim::sim::Change;
using hostsim::sim::ChangeQueue;
using Outcome = Change::Answer::Outcome;

TEST(ChangeQueue, AChangeNotTakenInTimeIsWithdrawnAndNeverApplied) {
    ChangeQueue queue;
    auto change = std::make_shared<Change>(std::vector<hostsim::sim::Assignment>{});
    queue.submit(change);
    const Change::Answer a = change->await(std::chrono::milliseconds(10));
    EXPECT_EQ(a.outcome, Outcome::notRun);
    EXPECT_EQ(a.message, "the run did not take the change within 10 ms");
    std::vector<std::shared_ptr<Change>> taken;
    queue.take(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_FALSE(taken[0]->take());  // the runner passes it over
}

TEST(ChangeQueue, TheRunnersAnswerReachesTheWaitingSubmitter) {
    ChangeQueue queue;
    auto change = std::make_shared<Change>(std::vector<hostsim::sim::Assignment>{});
    queue.submit(change);
    std::thread runner([&] {
        std::vector<std::shared_ptr<Change>> taken;
        while (taken.empty()) queue.take(taken);
        ASSERT_TRUE(taken[0]->take());
        taken[0]->answer({Outcome::applied, 42, 0.042, {}});
    });
    const Change::Answer a = change->await(std::chrono::seconds(20));
    runner.join();
    EXPECT_EQ(a.outcome, Outcome::applied);
    EXPECT_EQ(a.step, 42);
}

TEST(ChangeQueue, OnceClosedEveryChangeIsAnsweredAtOnce) {
    ChangeQueue queue;
    auto waiting = std::make_shared<Change>(std::vector<hostsim::sim::Assignment>{});
    queue.submit(waiting);
    queue.close("the run ended after 7 steps");
    auto late = std::make_shared<Change>(std::vector<hostsim::sim::Assignment>{});
    queue.submit(late);
    for (const auto &c : {waiting, late}) {
        const Change::Answer a = c->await(std::chrono::seconds(20));
        EXPECT_EQ(a.outcome, Outcome::notRun);
        EXPECT_EQ(a.message, "the run ended after 7 steps");
    }
    std::vector<std::shared_ptr<Change>> taken;
    queue.take(taken);
    EXPECT_TRUE(taken.empty());
}

}  // namespace
