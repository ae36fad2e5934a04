// The stand-in host's runtime: the host calls of host/hx.h (exported by the
// shared library hostsim_runtime), captured plxPrintf output, and the plug-in
// loader. The process that links this library is the host that plug-ins resolve
// their host calls against.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostsim/runtime/array.h"

namespace hostsim {

// plxPrintf output. Captured text accumulates until taken; with echo on it goes to
// standard output as it is printed instead.
std::string takeOutput();
void setEcho(bool echo);

// Fault injection: the n-th hxCalloc from now (1 = the next) returns null; 0 = never.
void failCallocAt(long n);
// Blocks handed out by hxCalloc and not yet released (for tests).
std::size_t liveCallocBlocks();

struct CallResult {
    bool ok = true;              // false: the plug-in called plxErrMsgTxt
    std::string error;           // the plxErrMsgTxt text
    std::vector<ArrayPtr> outputs;  // arrays the call returned through plhs, by slot
};

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using PlxFunction = void (*)(int, hxArray *[], int, const hxArray *[]);

class Plugin {
public:
    Plugin(std::string name, std::string path, void *handle, PlxFunction entry);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const std::string &name() const { return name_; }
    const std::string &path() const { return path_; }
    int lockCount() const { return lockCount_; }

    // A call as the host makes it. plhs must have room for max(nlhs, 2) slots (a
    // host call passes the record address in slot 1). hxCalloc blocks made during
    // the call are released when it returns or unwinds; arrays it created and put
    // in plhs are handed to the caller in CallResult::outputs.
    CallResult call(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]);
    // Command-line call: nlhs left-hand slots, the arguments as given.
    CallResult call(int nlhs, const std::vector<const hxArray *> &prhs);
    // A host call (no left-hand side, four arguments) as a step makes it, with the
    // containment of call() and nothing handed out: false with the plxErrMsgTxt text
    // (or that of an escaped exception) in error.
    bool hostCall(hxArray *plhs[], const hxArray *prhs[], std::string &error);

private:
    friend void lockPlugin(Plugin &p, int delta);
    // The entry called inside the caller's scope; false with the failure's text.
    bool enter(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[], std::string &error);
    std::string name_, path_;
    void *handle_;
    PlxFunction entry_;
    int lockCount_ = 0;
};

// plxLock (+1) and plxUnlock (-1) of the plug-in being called; never below 0.
void lockPlugin(Plugin &p, int delta);

// Opens NAME.plx from the first folder of the search path that has it.
class Loader {
public:
    explicit Loader(std::vector<std::string> searchPath);
    ~Loader();

    Plugin &load(const std::string &name);  // throws LoadError with a clear message
    // Unloads unless the plug-in is locked; returns whether it was unloaded.
    bool unload(const std::string &name);
    bool isLoaded(const std::string &name) const;
    std::string find(const std::string &name) const;  // path, or "" when not found
    // The names of the plug-ins on the search path (NAME.plx), sorted, each once.
    std::vector<std::string> available() const;
    const std::vector<std::string> &searchPath() const { return searchPath_; }

private:
    std::vector<std::string> searchPath_;
    std::map<std::string, std::unique_ptr<Plugin>> loaded_;
};

// The folder the running executable lives in.
std::string executableDir();

}  // namespace hostsim
