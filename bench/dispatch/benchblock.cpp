// A benchmark-only vector block whose outputs copy its inputs: the least work a
// step can do, so that the cost of reaching it shows.
#include "framework/block.h"

namespace {

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numInputs.value = 4;
    S->sizes.numOutputs.value = 4;
    S->sizes.numSampleTimes.value = 1;
}
void mdlSampleTimes(BlockRecord *) {}
void mdlInitializeConditions(double *, BlockRecord *) {}
void mdlComputeOutputs(double *y, const double *, const double *u, BlockRecord *, int32_t) {
    for (int i = 0; i < 4; ++i) y[i] = u[i];
}
void mdlStepUpdate(double *, const double *, BlockRecord *, int32_t) {}
void mdlStateDerivatives(double *, const double *, const double *, BlockRecord *, int32_t) {}
void mdlEndRun(BlockRecord *) {}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "benchblock", {.mdlInitializeSizes = mdlInitializeSizes,
                   .mdlSampleTimes = mdlSampleTimes,
                   .mdlInitializeConditions = mdlInitializeConditions,
                   .mdlComputeOutputs = mdlComputeOutputs,
                   .mdlStepUpdate = mdlStepUpdate,
                   .mdlStateDerivatives = mdlStateDerivatives,
                   .mdlEndRun = mdlEndRun});
