// What the runtime keeps per plug-in call in progress: the plug-in being called,
// the hxCalloc blocks and the arrays it made. Calls nest (a stack of scopes). The
// blocks and arrays of every call in progress lie on two stacks shared by the
// scopes; a scope holds where its own entries start, so that a call that made none costs
// its scope two compares on the way out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostsim/runtime/runtime.h"

namespace hostsim {

// Thrown by plxErrMsgTxt and caught where the host called plxFunction. Not derived
// from std::exception, so a plug-in's own handlers for standard errors pass it on.
struct HostErrorUnwind {
    std::string text;
};

// What the calls in progress made, innermost last.
struct CallMade {
    std::vector<void *> blocks;     // hxCalloc, released with the scope that made them
    std::vector<hxArray *> created; // hxCreateDoubleMatrix, freed unless handed out
};
// The runtime's own (hidden): reached in a call's scope without the GOT.
struct CallScope;
[[gnu::visibility("hidden")]] extern CallMade callsMade;
[[gnu::visibility("hidden")]] extern CallScope *innermostCall;

struct CallScope {
    explicit CallScope(Plugin *p)
        : plugin(p), blocksFrom(callsMade.blocks.size()), createdFrom(callsMade.created.size()), outer(innermostCall) {
        innermostCall = this;
    }
    ~CallScope() {
        if (callsMade.blocks.size() != blocksFrom || callsMade.created.size() != createdFrom) releaseMade();
        innermostCall = outer;
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    Plugin *plugin;
    std::size_t blocksFrom, createdFrom;  // this scope's first entries in callsMade
    CallScope *outer;

    static CallScope *current() { return innermostCall; }
    // Takes the array out of the scope's keeping, if this scope made it.
    bool release(hxArray *a);

private:
    void releaseMade() noexcept;
};

}  // namespace hostsim
