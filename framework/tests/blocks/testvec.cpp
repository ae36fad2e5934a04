// A test-only vector-interface block: every callback reports its arguments through
// plxPrintf, and its first dialog parameter, if given, is a list of
// (size field index, value) pairs that mdlInitializeSizes stores.
#include <cstdio>
#include <cstring>

#include "framework/block.h"

namespace {

// Reads the parameter as consecutive pairs. For {0, 2, 2, 3, 3, 4} it sets field 0 to 2, field 2
// to 3 and field 3 to 4, which is how a test gives the block its states, outputs and inputs.
void storeSizePairs(BlockRecord *S) {
    if (S->numParamsGiven.value < 1 || !hxIsDouble(S->params[0])) return;
    const double *pr = hxGetPr(S->params[0]);
    std::size_t n = hxGetNumberOfElements(S->params[0]);
    auto *words = reinterpret_cast<unsigned char *>(&S->sizes);
    // Testing i + 1 keeps both halves of a pair in range: an odd last element is ignored, and an
    // empty array runs no step.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        int index = static_cast<int>(pr[i]);
        // An index outside the size fields is skipped and the later pairs are still stored.
        if (index < 0 || index >= PLX_NUM_SIZE_FIELDS) continue;
        int32_t value = static_cast<int32_t>(pr[i + 1]);
        // Fields lie one machine word apart, but only the four value bytes are copied. With 8-byte
        // words the other half of the word keeps what it held.
        std::memcpy(words + index * PLX_WORD_SIZE, &value, sizeof value);
    }
}

// The print comes before the pairs are stored, so it shows the version as the framework stamped
// it.
void mdlInitializeSizes(BlockRecord *S) {
    plxPrintf("mdlInitializeSizes S=%p params=%d version=%d context=%d\n", (void *)S,
              S->numParamsGiven.value, S->sizes.version.value, ssGetCallContext(S));
    storeSizePairs(S);
}
void mdlCheckParameters(BlockRecord *S) { plxPrintf("mdlCheckParameters S=%p\n", (void *)S); }
void mdlSampleTimes(BlockRecord *S) { plxPrintf("mdlSampleTimes S=%p\n", (void *)S); }
void mdlInitializeConditions(double *x, BlockRecord *S) {
    plxPrintf("mdlInitializeConditions x=%p S=%p\n", (void *)x, (void *)S);
}
void mdlComputeOutputs(double *y, const double *x, const double *u, BlockRecord *S, int32_t tid) {
    plxPrintf("mdlComputeOutputs y=%p x=%p u=%p S=%p tid=%d\n", (void *)y, (const void *)x,
              (const void *)u, (void *)S, tid);
}
void mdlStepUpdate(double *x, const double *u, BlockRecord *S, int32_t tid) {
    plxPrintf("mdlStepUpdate x=%p u=%p S=%p tid=%d\n", (void *)x, (const void *)u, (void *)S, tid);
}
void mdlStateDerivatives(double *dx, const double *x, const double *u, BlockRecord *S, int32_t tid) {
    plxPrintf("mdlStateDerivatives dx=%p x=%p u=%p S=%p tid=%d\n", (void *)dx, (const void *)x,
              (const void *)u, (void *)S, tid);
}
void mdlEndRun(BlockRecord *S) { plxPrintf("mdlEndRun S=%p\n", (void *)S); }

}  // namespace

// No mdlSetWorkWidths is given here, so flag 111 answers with its unexpected-call message until a
// test fills that slot. Unlike the port interface, these callbacks get the state, input and output
// vectors as arguments.
const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "testvec", {.mdlInitializeSizes = mdlInitializeSizes,
                .mdlCheckParameters = mdlCheckParameters,
                .mdlSampleTimes = mdlSampleTimes,
                .mdlInitializeConditions = mdlInitializeConditions,
                .mdlComputeOutputs = mdlComputeOutputs,
                .mdlStepUpdate = mdlStepUpdate,
                .mdlStateDerivatives = mdlStateDerivatives,
                .mdlEndRun = mdlEndRun});
