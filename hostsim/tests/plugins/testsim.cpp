// A test-only port-interface block for the model runner: a source whose one output is
// the number of its output calls so far, and which fails where it is told to. Its
// dialog parameters: a tag that its messages carry; where to fail ("none", "setup",
// "start", "step" or "end", or "start-silently": an error status with no text); the
// output call that fails (1 = the first). It prints "<tag>: start" and "<tag>: end"
// when those calls come.
#include <cstdio>
#include <cstring>

#include "framework/block.h"

namespace {

enum Param : int { kTag = 0, kFailIn = 1, kFailAt = 2, kNumParams = 3 };

bool failsIn(const BlockRecord *S, const char *phase) {
    char where[16];
    hxGetString(ssGetSFcnParam(S, kFailIn), where, sizeof where);
    return std::strcmp(where, phase) == 0;
}

const char *tag(const BlockRecord *S) {
    static char text[64];
    hxGetString(ssGetSFcnParam(S, kTag), text, sizeof text);
    return text;
}

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = kNumParams;
    if (S->numParamsGiven.value != kNumParams) return;
    if (failsIn(S, "setup")) {
        ssSetErrorStatus(S, "testsim: told to fail in its set-up");
        return;
    }
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 0);
    S->regNumOutputPortsFcn(S->regNumOutputPortsContext, 1);
    S->outputPorts[0].width.value = 1;
    ssSetPortBlockSizes(S, {.numIWork = 1});
}

void mdlSampleTimes(BlockRecord *S) {
    S->sampleTimes[0] = -1;
    S->offsetTimes[0] = 0;
}

void mdlStartParameters(BlockRecord *S) {
    plxPrintf("%s: start\n", tag(S));
    S->iwork[0] = 0;
    if (failsIn(S, "start")) ssSetErrorStatus(S, "testsim: told to fail in its start call");
    if (failsIn(S, "start-silently")) ssSetErrorStatus(S, "");
}

void mdlComputeOutputs(BlockRecord *S, int32_t) {
    int32_t calls = ++S->iwork[0];
    S->outputPorts[0].signal[0] = calls;
    if (failsIn(S, "step") && calls == ssGetParamInt(S, kFailAt))
        ssSetErrorStatus(S, "testsim: told to fail in this output call");
}

void mdlEndRun(BlockRecord *S) {
    plxPrintf("%s: end\n", tag(S));
    if (failsIn(S, "end")) ssSetErrorStatus(S, "testsim: told to fail in its end call");
}

void mdlKGX(BlockRecord *) {}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("testsim", {.mdlInitializeSizes = mdlInitializeSizes,
                               .mdlSampleTimes = mdlSampleTimes,
                               .mdlStartParameters = mdlStartParameters,
                               .mdlComputeOutputs = mdlComputeOutputs,
                               .mdlKGX = mdlKGX,
                               .mdlEndRun = mdlEndRun});
