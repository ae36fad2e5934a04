// The plug-in loader and the host's side of a plug-in call.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "hostsim/runtime/call_state.h"
#include "hostsim/runtime/close_matches.h"
#include "hostsim/runtime/plugin_check.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim {

// Finds plug-in files on a search path, opens them with the system's loader and calls their entry
// function. A Plugin owns its library handle and closes it when destroyed; the Loader keeps one
// Plugin per name until unload. The calls run through enter, inside a CallScope that tracks what
// the plug-in makes, and come back as a success flag with an error text.
Plugin::Plugin(std::string name, std::string path, void *handle, PlxFunction entry)
    : name_(std::move(name)), path_(std::move(path)), handle_(handle), entry_(entry) {}

Plugin::~Plugin() {
    if (handle_) dlclose(handle_);
}

// The count stops at 0, so an unlock without a lock does not cancel a later lock.
void lockPlugin(Plugin &p, int delta) { p.lockCount_ = std::max(0, p.lockCount_ + delta); }

// Turns whatever the plug-in throws into a text, so callers test a bool. plxErrMsgTxt arrives here
// as HostErrorUnwind; error is untouched on success.
bool Plugin::enter(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[], std::string &error) {
    try {
        entry_(nlhs, plhs, nrhs, prhs);
        return true;
    } catch (const HostErrorUnwind &e) {
        error = e.text;
    } catch (const std::exception &e) {
        error = "plug-in " + name_ + " let an exception escape: " + e.what();
    } catch (...) {
        error = "plug-in " + name_ + " let an unknown exception escape";
    }
    return false;
}

CallResult Plugin::call(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    CallResult result;
    CallScope scope(this);
    result.ok = enter(nlhs, plhs, nrhs, prhs, result.error);
    if (result.ok && nlhs >= 0) {
        // A call that asks for no outputs may still set the first one, so plhs needs room for at
        // least one slot.
        int slots = std::max(nlhs, 1);
        for (int i = 0; i < slots; ++i) {
            hxArray *a = plhs[i];
            // Only an array made in this call is handed to the result, and release gives it up
            // once. An argument passed back, or the same array in a second slot, yields null.
            result.outputs.emplace_back(a && scope.release(a) ? a : nullptr);
        }
    }
    return result;
}

bool Plugin::hostCall(hxArray *plhs[], const hxArray *prhs[], std::string &error) {
    CallScope scope(this);
    return enter(-1, plhs, 4, prhs, error);
}

CallResult Plugin::call(int nlhs, const std::vector<const hxArray *> &prhs) {
    std::vector<hxArray *> plhs(static_cast<std::size_t>(std::max(nlhs, 2)), nullptr);
    // The entry function takes an array of non-const pointers, hence the copy.
    std::vector<const hxArray *> args(prhs);
    return call(nlhs, plhs.data(), static_cast<int>(args.size()), args.data());
}

Loader::Loader(std::vector<std::string> searchPath) : searchPath_(std::move(searchPath)) {}

Loader::~Loader() = default;

std::string Loader::find(const std::string &name) const {
    // A plug-in is named, not given by path: a name with a separator finds nothing.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    for (const std::string &dir : searchPath_) {
        std::filesystem::path p = std::filesystem::path(dir) / (name + ".plx");
        std::error_code ec;
        // The first directory with a match wins. The error code form makes an unreadable path
        // count as no match instead of throwing.
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

std::vector<std::string> Loader::available() const {
    std::vector<std::string> names;
    for (const std::string &dir : searchPath_) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path &p = it->path();
            // A code of its own keeps a failed check on one entry from ending the loop, which
            // stops on ec.
            std::error_code kind;
            if (p.extension() == ".plx" && it->is_regular_file(kind)) names.push_back(p.stem().string());
        }
    }
    // unique drops only neighbours, so the names must be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

static std::string joined(const std::vector<std::string> &dirs) {
    std::string s;
    for (const std::string &d : dirs) s += (s.empty() ? "" : ":") + d;
    return s;
}

Plugin &Loader::load(const std::string &name) {
    if (auto it = loaded_.find(name); it != loaded_.end()) return *it->second;
    std::string path = find(name);
    if (path.empty())
        throw LoadError("no plug-in named " + quotedText(name) + " (looked for " + quotedText(name + ".plx", "") +
                        " in " + joined(searchPath_) + ")" + didYouMean(name, available()));
    // The system's loader would fault on a damaged file instead of refusing it.
    checkPluginFile(path);
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a call;
    // RTLD_LOCAL keeps each plug-in's symbols to itself.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw LoadError("cannot load " + path + ": " + dlerror());
    auto entry = reinterpret_cast<PlxFunction>(dlsym(handle, "plxFunction"));
    if (!entry) {
        dlclose(handle);
        throw LoadError("cannot load " + path + ": the system's loader finds no plxFunction in it");
    }
    auto plugin = std::make_unique<Plugin>(name, path, handle, entry);
    // The Plugin stays put on the heap, so this reference lasts until unload erases it.
    Plugin &ref = *plugin;
    loaded_.emplace(name, std::move(plugin));
    return ref;
}

bool Loader::unload(const std::string &name) {
    auto it = loaded_.find(name);
    if (it == loaded_.end()) return false;
    if (it->second->lockCount() > 0) return false;
    loaded_.erase(it);
    return true;
}

bool Loader::isLoaded(const std::string &name) const { return loaded_.count(name) != 0; }

std::string executableDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminator, which is why one byte was held back.
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path().string();
}

}  // namespace hostsim
