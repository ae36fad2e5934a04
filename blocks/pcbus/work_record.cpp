// Lifetime of a PC-bus block's work record.
#include "blocks/pcbus/work_record.h"

#include <cstdlib>
#include <cstring>

#include "blocks/pcbus/checks.h"

namespace pcbus {

namespace {

// The framework's own record: callContext 1 and, unlike a record the host set up
// through the command-line path, no callbacks installed in its method slots.
bool isOwnRecord(const BlockRecord *S) {
    return ssGetCallContext(S) == PLX_CONTEXT_OWN_RECORD && !S->mdlInitializeSizes;
}

}  // namespace

void storeWorkRecord(BlockRecord *S, const void *fields, std::size_t size) {
    if (!S->userData) {
        S->userData = std::malloc(size);
        if (!S->userData) {
            ssSetErrorStatus(S, "Memory Allocation Error\n");
            return;
        }
    }
    std::memcpy(S->userData, fields, size);
    if (isOwnRecord(S)) releaseWork(S);
}

void releaseWork(BlockRecord *S) {
    std::free(S->userData);
    S->userData = nullptr;
}

void *requireWorkRecord(BlockRecord *S, const char *block) {
    if (S->userData) return S->userData;
    setMessage(S, "%s: no work record: the block was not set up for this run (mdlInitializeSizes)\n", block);
    return nullptr;
}

}  // namespace pcbus
