// Lifetime of a PC-bus block's work record.
#include "blocks/pcbus/work_record.h"

#include <cstdlib>

#include "blocks/pcbus/checks.h"

namespace pcbus {

namespace {

// The framework's own record: callContext 1 and, unlike a record the host set up
// through the command-line path, no callbacks installed in its method slots.
bool isOwnRecord(const BlockRecord *S) {
    return ssGetCallContext(S) == PLX_CONTEXT_OWN_RECORD && !S->mdlInitializeSizes;
}

}  // namespace

void *setUpWorkRecord(BlockRecord *S, std::size_t size) {
    if (S->userData) return S->userData;
    void *record = std::malloc(size);
    if (!record) {
        ssSetErrorStatus(S, "Memory Allocation Error\n");
        return nullptr;
    }
    S->userData = record;
    return record;
}

void releaseWork(BlockRecord *S) {
    std::free(S->userData);
    S->userData = nullptr;
}

void finishSetUp(BlockRecord *S) {
    if (isOwnRecord(S)) releaseWork(S);
}

void *requireWorkRecord(BlockRecord *S, const char *block) {
    if (S->userData) return S->userData;
    setMessage(S, "%s: no work record: the block was not set up for this run (mdlInitializeSizes)\n", block);
    return nullptr;
}

}  // namespace pcbus
