// The live page of a running model: a small HTTP server, on a thread pool of its own,
// that serves one page showing the loggers' signals as they are recorded (read from
// the run's SampleBuffer, which the stepping never waits on), a table of the tunable
// parameters whose edits go to the run's ChangeQueue as whole changes, and a Stop
// button. It belongs to the host's tools: the runner and the blocks know nothing of it.
//
// Every request must carry the run's access token (its URL's ?token=, or the cookie
// the page's first answer sets) and name the served address in its Host header (see
// access.h); a change or Stop must be a POST carrying the token in its X-Veltrane-Token
// header. Nothing but the page, its assets and its event stream is served.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/live/serve_address.h"
#include "hostsim/sim/changes.h"
#include "hostsim/sim/sample_buffer.h"
#include "hostsim/tuning/binding.h"
#include "hostsim/tuning/parameters.h"

namespace hostsim::live {

// What the page shows of the model beside its loggers.
struct LiveModel {
    std::string name;
    double step = 0;
    tuning::ParameterVector parameters;  // the tunable vector, by name
    std::vector<std::string> titles;     // what each parameter is (the block descriptions'); may be empty
    std::vector<tuning::Slot> slots;     // where each element lives
    // Told of each change a page applied (the element's index and its value), for a
    // program that keeps a copy of the vector; may be empty.
    std::function<void(std::size_t, double)> changed = {};
};

class LivePage {
public:
    // Binds the address and starts serving; null with `error` set when it cannot
    // (or when this build has no server). The buffer and the queue outlive the page.
    static std::unique_ptr<LivePage> start(const ServeAddress &where, const sim::SampleBuffer &samples,
                                           LiveModel model, sim::ChangeQueue &changes, std::string &error);
    virtual ~LivePage() = default;

    // "http://127.0.0.1:8765/?token=...": the one place the token is shown.
    virtual std::string url() const = 0;
    // A value changed by another way in (a download): the pages show it.
    virtual void noteApplied(std::size_t index, double value, long long step) = 0;
    // The page's Stop was pressed.
    virtual bool stopRequested() const = 0;
    // Ends every stream (after its last samples) and the server; waits for its threads.
    virtual void stop() = 0;
};

}  // namespace hostsim::live
