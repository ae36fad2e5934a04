// A test-only port-interface block for the model runner: a dynamic input and output
// settled through its own width callbacks (flags 115 and 116, which print the port
// and width they are given). Its output is twice its input.
#include "framework/block.h"

namespace {

void setInputWidth(BlockRecord *S, int32_t port, int32_t width) {
    plxPrintf("testsimport: input %d width %d\n", port, width);
    S->inputPorts[port].width.value = width;
}

void setOutputWidth(BlockRecord *S, int32_t port, int32_t width) {
    plxPrintf("testsimport: output %d width %d\n", port, width);
    S->outputPorts[port].width.value = width;
}

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = 0;
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 1);
    S->inputPorts[0].width.value = -1;
    S->inputPorts[0].directFeedthrough.value = 1;
    S->regNumOutputPortsFcn(S->regNumOutputPortsContext, 1);
    S->outputPorts[0].width.value = -1;
    ssSetPortBlockSizes(S, {});
    S->mdlSetInputPortWidth = setInputWidth;
    S->mdlSetOutputPortWidth = setOutputWidth;
}

void mdlSampleTimes(BlockRecord *S) {
    S->sampleTimes[0] = -1;
    S->offsetTimes[0] = 0;
}

void mdlComputeOutputs(BlockRecord *S, int32_t) {
    for (int32_t i = 0; i < S->outputPorts[0].width.value; ++i)
        S->outputPorts[0].signal[i] = 2 * *S->inputPorts[0].signalPtrs[i];
}

void mdlKGX(BlockRecord *) {}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("testsimport", {.mdlInitializeSizes = mdlInitializeSizes,
                                   .mdlSampleTimes = mdlSampleTimes,
                                   .mdlComputeOutputs = mdlComputeOutputs,
                                   .mdlKGX = mdlKGX,
                                   .mdlEndRun = plx::noEndRun});
