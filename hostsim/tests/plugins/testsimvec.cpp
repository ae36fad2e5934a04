// A test-only vector-interface block for the model runner: dynamic input and output
// widths settled through its own width callbacks (flags 109 and 110, which print the
// width they are given), and one discrete state that counts the updates (flag 105).
// Its output is its input plus the state.
#include "framework/block.h"

namespace {

int32_t inputWidth(BlockRecord *, int32_t width) {
    plxPrintf("testsimvec: input width %d\n", width);
    return width;
}

int32_t outputWidth(BlockRecord *, int32_t width) {
    plxPrintf("testsimvec: output width %d\n", width);
    return width;
}

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = 0;
    S->sizes.numInputs.value = -1;
    S->sizes.numOutputs.value = -1;
    S->sizes.numDiscStates.value = 1;
    S->sizes.directFeedthrough.value = 1;
    S->sizes.numSampleTimes.value = 1;
    S->mdlGetInputPortWidth = inputWidth;
    S->mdlGetOutputPortWidth = outputWidth;
}

void mdlSampleTimes(BlockRecord *S) {
    S->sampleTimes[0] = -1;
    S->offsetTimes[0] = 0;
}

void mdlInitializeConditions(double *x, BlockRecord *) { x[0] = 0; }

void mdlComputeOutputs(double *y, const double *x, const double *u, BlockRecord *S, int32_t) {
    for (int32_t i = 0; i < S->sizes.numOutputs.value; ++i) y[i] = u[i] + x[0];
}

void mdlStepUpdate(double *x, const double *, BlockRecord *, int32_t) { x[0] += 1; }

void mdlStateDerivatives(double *, const double *, const double *, BlockRecord *, int32_t) {}

void mdlEndRun(BlockRecord *) {}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::vectorBlock("testsimvec", {.mdlInitializeSizes = mdlInitializeSizes,
                                    .mdlSampleTimes = mdlSampleTimes,
                                    .mdlInitializeConditions = mdlInitializeConditions,
                                    .mdlComputeOutputs = mdlComputeOutputs,
                                    .mdlStepUpdate = mdlStepUpdate,
                                    .mdlStateDerivatives = mdlStateDerivatives,
                                    .mdlEndRun = mdlEndRun});
