// The multifunction module blocks' shared rules. They keep no state: every callback
// works from the record and its parameters alone, and errors go to the error status.
#include "blocks/vme/module.h"

#include <algorithm>

#include "blocks/vme/block_common.h"

namespace vme {

const char *const kModuleNotice =
    "\nThe I/O devices on your computer cannot be accessed from Orvinta.\n"
    "Hence, the ADC Module will behave like a ground block during simulation.\n\n";

namespace {

constexpr int32_t kOneSampleTime = 1;
constexpr uint32_t kModuleOptions = 2;
constexpr int32_t kPortLow = 0, kPortHigh = 1;

}  // namespace

// The text goes through "%s", so a percent sign in a notice would be printed and not taken as a
// format.
void printSimulationNotice(const BlockRecord *S, const char *notice) {
    if (ssGetCallContext(S) == PLX_CONTEXT_SIMULATION) plxPrintf("%s", notice);
}

bool allScalar(BlockRecord *S, int32_t count) {
    // Parameters are taken in ascending order and the first failure ends the loop, so a non-scalar
    // one is reported even if a later one is absent.
    for (int32_t i = 0; i < count; ++i) {
        if (!haveParam(S, i)) return false;
        if (hxGetNumberOfElements(ssGetSFcnParam(S, i)) != 1) {
            ssSetErrorStatus(S, "The parameters must be scalar.");
            return false;
        }
    }
    return true;
}

bool validPort(BlockRecord *S, int index) {
    // Must precede the read below, which would otherwise index past the parameters the record
    // carries.
    if (!haveParam(S, index)) return false;
    // The test sees the truncated value, so 1.9 passes as port 1 and -0.5 as port 0.
    int32_t port = ssGetParamInt(S, index);
    if (port == kPortLow || port == kPortHigh) return true;
    ssSetErrorStatus(S, "The Port value must be 0 or 1.");
    return false;
}

bool beginModuleSizes(BlockRecord *S, int32_t numSFcnParams, PlxRecordFcn checkParameters) {
    // Written before the comparison, so the expected count is declared even when the call stops at
    // a mismatch.
    S->sizes.numSFcnParams.value = numSFcnParams;
    if (S->numParamsGiven.value != numSFcnParams) return false;
    checkParameters(S);
    // checkParameters returns nothing; its verdict is read from the error status, so a message
    // already there also stops set-up.
    return ssGetErrorStatus(S) == nullptr;
}

void declareModuleSizes(BlockRecord *S, const ModuleSizes &sizes) {
    S->sizes.numContStates.value = 0;
    S->sizes.numDiscStates.value = 0;
    S->sizes.numInputs.value = sizes.numInputs;
    S->sizes.numOutputs.value = sizes.numOutputs;
    S->sizes.directFeedthrough.value = 0;
    S->sizes.numSampleTimes.value = kOneSampleTime;
    S->sizes.numIWork.value = 0;
    S->sizes.numRWork.value = 0;
    S->sizes.numPWork.value = sizes.numPWork;
    S->sizes.sizeField20.value = 0;
    S->sizes.sizeField22.value = 0;
    S->sizes.options.value = kModuleOptions;
}

void groundOutputs(double *y, const BlockRecord *S, int32_t count) {
    if (!y) return;
    // A count of 8 on a block with 2 outputs clears 2; a count of 0 or less clears none.
    int32_t n = std::min(count, S->sizes.numOutputs.value);
    for (int32_t i = 0; i < n; ++i) y[i] = 0.0;
}

}  // namespace vme
