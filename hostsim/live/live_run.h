// What a program that runs a model adds for --serve: the sample buffer as one more sink
// of the run's loggers, and the live page reading it, tuning through the run's change
// queue. The program calls afterStep after each step and ends the run when
// stopRequested() says so.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim/live/live_page.h"

namespace hostsim {
class Loader;
}

namespace hostsim::live {

// What each parameter is, from the blocks' descriptions beside the plug-ins (empty
// where none says); all empty, with `problem` set, when a description cannot be read.
std::vector<std::string> parameterTitles(const Loader &loader, const model::Model &m,
                                         const tuning::ParameterVector &parameters, std::string &problem);

class LiveRun {
public:
    // Starts serving `simulation` (set up, not yet started): its loggers, and the
    // parameters with their slots, changed through `changes`, which the run must take
    // (RunOptions::changes). Null with `error` set when the page cannot be served.
    static std::unique_ptr<LiveRun> start(const ServeAddress &where, sim::Simulation &simulation,
                                          tuning::ParameterVector parameters, std::vector<std::string> titles,
                                          std::vector<tuning::Slot> slots, sim::ChangeQueue &changes,
                                          std::string &error,
                                          std::function<void(std::size_t, double)> changed = {});
    ~LiveRun();

    std::string url() const { return page_->url(); }
    // The stepping thread, after each step: the pacer's overrun count for the page.
    void afterStep(long long overruns) { samples_->setOverruns(overruns); }
    bool stopRequested() const { return page_->stopRequested(); }
    // A value changed by another way in, for the pages' table (from any thread).
    void noteApplied(std::size_t index, double value, long long step) { page_->noteApplied(index, value, step); }
    // After the run's end calls: the streams send their last samples and end.
    void stop() { page_->stop(); }

private:
    LiveRun() = default;
    std::unique_ptr<sim::SampleBuffer> samples_;
    std::unique_ptr<LivePage> page_;
};

}  // namespace hostsim::live
