// The live page's server is a module of its own, liveserver.so beside the program,
// loaded only when a run is served: the HTTP library brings the system's TLS,
// compression and their libraries, whose loading would otherwise cost every start of
// veltrane and tgtsim some 8 ms. The module calls back into the program for the run's
// sample buffer, change queue and parameter vector (live_calls.list exports them).
#pragma once

#include <string>

#include "hostsim/live/live_page.h"

#define VA_LIVE_MODULE "liveserver.so"
#define VA_LIVE_ENTRY "vaLivePageStart"

namespace hostsim::live {

// The module's entry: LivePage::start's work (null with `error` set when it cannot).
using LivePageStartFn = LivePage *(const ServeAddress &where, const sim::SampleBuffer &samples, LiveModel &model,
                                   sim::ChangeQueue &changes, std::string &error);

}  // namespace hostsim::live
