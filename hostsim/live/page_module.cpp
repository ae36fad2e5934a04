// LivePage::start through the server module, loaded at the first page served.
#include <dlfcn.h>

#include <optional>

#include "hostsim/live/server_module.h"
#include "hostsim/runtime/arguments.h"
#include "hostsim/runtime/runtime.h"

namespace hostsim::live {

namespace {

// The module reads a page's values with the program's number reader: a program that
// reads none itself (tgtsim) must still carry it (live_calls.list exports it; the
// run's buffer, queue and vector the program has anyway).
[[gnu::used]] std::optional<double> (*const keepNumberReader)(const std::string &) = &parseNumber;

// Loaded once and kept: the HTTP library's own libraries are not made to be unloaded.
LivePageStartFn *serverEntry(std::string &error) {
    static LivePageStartFn *entry = nullptr;
    if (entry) return entry;
    const std::string path = executableDir() + "/" + VA_LIVE_MODULE;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        error = std::string("cannot load the live page's server: ") + dlerror();
        return nullptr;
    }
    entry = reinterpret_cast<LivePageStartFn *>(dlsym(module, VA_LIVE_ENTRY));
    if (!entry) error = path + " has no " + VA_LIVE_ENTRY;
    return entry;
}

}  // namespace

std::unique_ptr<LivePage> LivePage::start(const ServeAddress &where, const sim::SampleBuffer &samples,
                                          LiveModel model, sim::ChangeQueue &changes, std::string &error) {
    LivePageStartFn *start = serverEntry(error);
    if (!start) return nullptr;
    return std::unique_ptr<LivePage>(start(where, samples, model, changes, error));
}

}  // namespace hostsim::live
