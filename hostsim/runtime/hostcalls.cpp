// The host calls of host/hx.h as the stand-in host provides them. Plug-ins resolve
// these symbols from this library when they are loaded.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "hostsim/runtime/call_state.h"

namespace hostsim {

namespace {

struct OutputState {
    std::string captured;
    bool echo = false;
};
OutputState &output() {
    static OutputState state;
    return state;
}

long callocFailAt = 0;
std::size_t liveBlocks = 0;

// Blocks and arrays made outside any plug-in call live until the process ends.
struct RootScope {
    std::vector<void *> blocks;
    std::vector<hxArray *> created;
    ~RootScope() {
        for (void *p : blocks) std::free(p);
        for (hxArray *a : created) delete a;
    }
};
RootScope &rootScope() {
    static RootScope root;
    return root;
}

}  // namespace

// Constant-initialised: no guard on the way into a call.
constinit CallMade callsMade;
constinit CallScope *innermostCall = nullptr;

void CallScope::releaseMade() noexcept {
    for (std::size_t i = blocksFrom; i < callsMade.blocks.size(); ++i) {
        std::free(callsMade.blocks[i]);
        --liveBlocks;
    }
    callsMade.blocks.resize(blocksFrom);
    for (std::size_t i = createdFrom; i < callsMade.created.size(); ++i) delete callsMade.created[i];
    callsMade.created.resize(createdFrom);
}

bool CallScope::release(hxArray *a) {
    std::vector<hxArray *> &created = callsMade.created;
    for (auto it = created.begin() + static_cast<std::ptrdiff_t>(createdFrom); it != created.end(); ++it) {
        if (*it == a) {
            created.erase(it);
            return true;
        }
    }
    return false;
}

std::string takeOutput() { return std::exchange(output().captured, {}); }
void setEcho(bool echo) { output().echo = echo; }
void failCallocAt(long n) { callocFailAt = n; }
std::size_t liveCallocBlocks() { return liveBlocks; }

}  // namespace hostsim

using hostsim::CallScope;

extern "C" {

double *hxGetPr(const hxArray *a) {
    // re holds m * n values: the sizes tell an empty array without reading its end.
    if (!a || a->kind == hxArray::Kind::Int32 || a->m * a->n == 0) return nullptr;
    return const_cast<double *>(a->re.data());
}

size_t hxGetM(const hxArray *a) { return a ? a->m : 0; }
size_t hxGetN(const hxArray *a) { return a ? a->n : 0; }
size_t hxGetNumberOfElements(const hxArray *a) { return a ? a->m * a->n : 0; }
int hxIsNumeric(const hxArray *a) { return a && a->kind != hxArray::Kind::Char; }
int hxIsComplex(const hxArray *a) { return a && a->isComplex; }
int hxIsChar(const hxArray *a) { return a && a->kind == hxArray::Kind::Char; }
int hxIsDouble(const hxArray *a) { return a && a->kind == hxArray::Kind::Double; }
int hxIsSparse(const hxArray *a) { return a && a->isSparse; }

int hxGetString(const hxArray *a, char *buf, size_t buflen) {
    if (!a || a->kind != hxArray::Kind::Char) {
        if (buflen > 0) buf[0] = '\0';
        return 1;
    }
    if (buflen == 0) return 1;
    size_t n = a->chars.size() < buflen - 1 ? a->chars.size() : buflen - 1;
    std::memcpy(buf, a->chars.data(), n);
    buf[n] = '\0';
    return n < a->chars.size() ? 1 : 0;
}

void *hxCalloc(size_t count, size_t size) {
    if (hostsim::callocFailAt > 0 && --hostsim::callocFailAt == 0) return nullptr;
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return nullptr;
    // A zero-sized request still gets a block of its own, as calloc may not.
    void *p = std::calloc(count ? count : 1, size ? size : 1);
    if (!p) return nullptr;
    try {
        if (CallScope::current()) {
            hostsim::callsMade.blocks.push_back(p);
            ++hostsim::liveBlocks;
        } else {
            hostsim::rootScope().blocks.push_back(p);
        }
    } catch (const std::bad_alloc &) {
        std::free(p);
        return nullptr;
    }
    return p;
}

hxArray *hxCreateDoubleMatrix(size_t m, size_t n, int complexity) {
    if (n != 0 && m > std::numeric_limits<size_t>::max() / n) return nullptr;
    try {
        hostsim::ArrayPtr a(new hxArray);
        a->m = m;
        a->n = n;
        a->re.assign(m * n, 0.0);
        if (complexity) {
            a->isComplex = true;
            a->im.assign(m * n, 0.0);
        }
        if (CallScope::current())
            hostsim::callsMade.created.push_back(a.get());
        else
            hostsim::rootScope().created.push_back(a.get());
        return a.release();
    } catch (const std::exception &) {
        // Out of memory, or more elements than a vector can hold: nothing may reach
        // the plug-in but the null it is told to expect.
        return nullptr;
    }
}

double hxGetInf(void) { return std::numeric_limits<double>::infinity(); }

void plxErrMsgTxt(const char *text) { throw hostsim::HostErrorUnwind{text ? text : ""}; }

int plxPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::string text(static_cast<size_t>(n), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        auto &out = hostsim::output();
        if (out.echo) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        } else {
            out.captured += text;
        }
    }
    va_end(again);
    return n;
}

void plxLock(void) {
    if (CallScope *s = CallScope::current()) hostsim::lockPlugin(*s->plugin, +1);
}

void plxUnlock(void) {
    if (CallScope *s = CallScope::current()) hostsim::lockPlugin(*s->plugin, -1);
}

}  // extern "C"
