// What the runtime keeps per plug-in call in progress: the plug-in being called,
// the hxCalloc blocks and the arrays it made. Calls nest (a stack of scopes).
#pragma once

#include <string>
#include <vector>

#include "hostsim/runtime/runtime.h"

namespace hostsim {

// Thrown by plxErrMsgTxt and caught where the host called plxFunction. Not derived
// from std::exception, so a plug-in's own handlers for standard errors pass it on.
struct HostErrorUnwind {
    std::string text;
};

struct CallScope {
    explicit CallScope(Plugin *plugin);
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    Plugin *plugin;
    std::vector<void *> blocks;     // hxCalloc, released with the scope
    std::vector<hxArray *> created; // hxCreateDoubleMatrix, freed unless handed out
    CallScope *outer;

    static CallScope *current();
    // Takes the array out of the scope's keeping, if this scope made it.
    bool release(hxArray *a);
};

}  // namespace hostsim
