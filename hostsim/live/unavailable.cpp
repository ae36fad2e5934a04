// The live page of a build without an HTTP library (the 32-bit build, for which the
// system has none): --serve says so and nothing runs.
#include "hostsim/live/live_page.h"

namespace hostsim::live {

std::unique_ptr<LivePage> LivePage::start(const ServeAddress &, const sim::SampleBuffer &, LiveModel,
                                          sim::ChangeQueue &, std::string &error) {
    error = "this build has no live page: the system's cpp-httplib does not link into it (a 32-bit "
            "build on a 64-bit system; the native build has the page)";
    return nullptr;
}

}  // namespace hostsim::live
