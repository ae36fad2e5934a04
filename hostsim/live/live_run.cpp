// Tying a live page to a run.
#include "hostsim/live/live_run.h"

#include "hostsim/blocks/catalog.h"

namespace hostsim::live {

// Puts a live page on a simulation. A sample buffer made from the run's loggers becomes one more
// sink of its recorder, and the page reads that same buffer. Parameter titles are looked up apart,
// and a description that cannot be read costs only the titles.
std::vector<std::string> parameterTitles(const Loader &loader, const model::Model &m,
                                         const tuning::ParameterVector &parameters, std::string &problem) {
    try {
        return blocks::Catalog(loader).parameterTitles(m, parameters);
    } catch (const blocks::DescriptionError &e) {
        problem = std::string(e.what()) + " (the live page lists the parameters without their titles)";
        return {};
    }
}

std::unique_ptr<LiveRun> LiveRun::start(const ServeAddress &where, sim::Simulation &simulation,
                                        tuning::ParameterVector parameters, std::vector<std::string> titles,
                                        std::vector<tuning::Slot> slots, sim::ChangeQueue &changes,
                                        std::string &error,
                                        std::function<void(std::size_t, double)> changed) {
    std::unique_ptr<LiveRun> run(new LiveRun);
    run->samples_ = std::make_unique<sim::SampleBuffer>(simulation.recorder.loggers);
    LiveModel model{simulation.model.name, simulation.model.step, std::move(parameters), std::move(titles), std::move(slots),
                    std::move(changed)};
    run->page_ = LivePage::start(where, *run->samples_, std::move(model), changes, error);
    if (!run->page_) return nullptr;
    // Added only once the page is up, so a failed start leaves the recorder as it was.
    simulation.recorder.addSink(*run->samples_);
    return run;
}

LiveRun::~LiveRun() {
    // page_ is null when start failed; otherwise its threads must end while samples_, which they
    // read, still exists.
    if (page_) page_->stop();
}

}  // namespace hostsim::live
