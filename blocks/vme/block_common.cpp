// What every VME block does the same way, whichever family it belongs to.
#include "blocks/vme/block_common.h"

namespace vme {

namespace {

const char *const kNoStorage =
    "The simulator supplied no storage for the sample times or work vector of this block\n";

constexpr int kSampleTime = 0;  // every VME block has exactly one

}  // namespace

bool haveStorage(BlockRecord *S, const void *storage) {
    if (storage) return true;
    ssSetErrorStatus(S, kNoStorage);
    return false;
}

void setSampleTime(BlockRecord *S, double period) {
    if (!haveStorage(S, S->sampleTimes) || !haveStorage(S, S->offsetTimes)) return;
    S->sampleTimes[kSampleTime] = period;
    S->offsetTimes[kSampleTime] = 0.0;
}

bool haveParam(const BlockRecord *S, int index) {
    return S->params && index >= 0 && index < S->numParamsGiven.value;
}

}  // namespace vme
