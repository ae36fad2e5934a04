// Test-only port-interface blocks. testport supplies every optional callback;
// testportmin (built with TESTPORT_MINIMAL) supplies only the mandatory ones. Every
// callback reports its arguments through plxPrintf. The first dialog parameter, if
// given, is [input ports, output ports] to register in mdlInitializeSizes.
#include <cstdio>

#include "framework/block.h"

#ifdef TESTPORT_MINIMAL
// The name is used twice: portBlock gets it as the block's name, and mdlKGX hands the same text to
// the code-generation writer. Renaming a block therefore changes both what the host name check
// compares and what flag 119 writes.
#define TEST_BLOCK_NAME "testportmin"
#else
#define TEST_BLOCK_NAME "testport"
#endif

namespace {

// The arguments are printed before the dialog parameter is looked at, so a call without parameters
// still shows the stamped version and the call context. Port registration follows only if the
// first parameter has at least two elements.
void mdlInitializeSizes(BlockRecord *S) {
    plxPrintf("mdlInitializeSizes S=%p params=%d version=%d context=%d\n", (void *)S,
              S->numParamsGiven.value, S->sizes.version.value, ssGetCallContext(S));
    // The count is tested first because params may be null when it is zero.
    if (S->numParamsGiven.value < 1 || hxGetNumberOfElements(S->params[0]) < 2) return;
    const double *pr = hxGetPr(S->params[0]);
    // Registration goes through the function pointers and contexts in the record, so the same code
    // works on a host's record and on one the plug-in makes itself. For [2, 3] the tests expect
    // counts 2 and 3 with results 1,1.
    int32_t in = S->regNumInputPortsFcn(S->regNumInputPortsContext, static_cast<int32_t>(pr[0]));
    int32_t out = S->regNumOutputPortsFcn(S->regNumOutputPortsContext, static_cast<int32_t>(pr[1]));
    plxPrintf("registered inputs=%d outputs=%d results=%d,%d ports=%p,%p\n", S->sizes.numInputs.value,
              S->sizes.numOutputs.value, in, out, (void *)S->inputPorts, (void *)S->outputPorts);
}
void mdlSampleTimes(BlockRecord *S) { plxPrintf("mdlSampleTimes S=%p\n", (void *)S); }
void mdlComputeOutputs(BlockRecord *S, int32_t tid) {
    plxPrintf("mdlComputeOutputs S=%p tid=%d\n", (void *)S, tid);
}
void mdlKGX(BlockRecord *S) {
    // The line is written while the arguments of plxPrintf are evaluated, so the printed result is
    // the writer's own; 1 means success.
    plxPrintf("mdlKGX S=%p result=%d\n", (void *)S, ssWriteKGXLine(S, TEST_BLOCK_NAME));
}
void mdlEndRun(BlockRecord *S) { plxPrintf("mdlEndRun S=%p\n", (void *)S); }

#ifndef TESTPORT_MINIMAL
void mdlCheckParameters(BlockRecord *S) { plxPrintf("mdlCheckParameters S=%p\n", (void *)S); }
void mdlSetWorkWidths(BlockRecord *S) { plxPrintf("mdlSetWorkWidths S=%p\n", (void *)S); }
void mdlInitializeConditions(BlockRecord *S) {
    plxPrintf("mdlInitializeConditions S=%p\n", (void *)S);
}
void mdlStartParameters(BlockRecord *S) { plxPrintf("mdlStartParameters S=%p\n", (void *)S); }
#endif

}  // namespace

#ifdef TESTPORT_MINIMAL
// Leaving a callback out has two effects, depending on the flag: 102 and 117 become invalid flags,
// while 111 and 112 report an unexpected call.
const plx::BlockDefinition plx::thisBlock = plx::portBlock(
    TEST_BLOCK_NAME, {.mdlInitializeSizes = mdlInitializeSizes,
                      .mdlSampleTimes = mdlSampleTimes,
                      .mdlComputeOutputs = mdlComputeOutputs,
                      .mdlKGX = mdlKGX,
                      .mdlEndRun = mdlEndRun});
#else
const plx::BlockDefinition plx::thisBlock = plx::portBlock(
    TEST_BLOCK_NAME, {.mdlInitializeSizes = mdlInitializeSizes,
                      .mdlCheckParameters = mdlCheckParameters,
                      .mdlSampleTimes = mdlSampleTimes,
                      .mdlSetWorkWidths = mdlSetWorkWidths,
                      .mdlInitializeConditions = mdlInitializeConditions,
                      .mdlStartParameters = mdlStartParameters,
                      .mdlComputeOutputs = mdlComputeOutputs,
                      .mdlKGX = mdlKGX,
                      .mdlEndRun = mdlEndRun});
#endif
