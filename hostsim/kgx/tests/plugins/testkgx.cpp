// A test-only port-interface block for code generation: no ports, and an mdlKGX that
// does what its first dialog parameter says.
//   "records"  writes a parameter-settings record (the text of parameter 2, the first
//              element of parameter 3, all of parameter 3), then a matrix record and
//              a parameter record of parameter 4 (a matrix) with the text
//   "error"    writes a line, then leaves an error status
//   "refuse"   writes a line, then a record of value type 0, which no host file can
//              lay out
#include <cstring>

#include "framework/block.h"
#include "framework/kgx_writer.h"

namespace {

enum Param : int { kWhat = 0, kText = 1, kNumbers = 2, kMatrix = 3, kNumParams = 4 };

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = kNumParams;
    if (S->numParamsGiven.value != kNumParams) return;
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 0);
    S->regNumOutputPortsFcn(S->regNumOutputPortsContext, 0);
    ssSetPortBlockSizes(S, {});
}

void mdlSampleTimes(BlockRecord *S) {
    S->sampleTimes[0] = -1;
    S->offsetTimes[0] = 0;
}

void mdlComputeOutputs(BlockRecord *, int32_t) {}

void mdlKGX(BlockRecord *S) {
    char what[16], text[256];
    hxGetString(ssGetSFcnParam(S, kWhat), what, sizeof what);
    hxGetString(ssGetSFcnParam(S, kText), text, sizeof text);
    const hxArray *numbers = ssGetSFcnParam(S, kNumbers), *matrix = ssGetSFcnParam(S, kMatrix);
    const auto count = static_cast<int32_t>(hxGetNumberOfElements(numbers));
    const auto rows = static_cast<int32_t>(hxGetM(matrix)), columns = static_cast<int32_t>(hxGetN(matrix));
    if (std::strcmp(what, "records") == 0) {
        if (ssWriteKGXParamSettings(S, 3, SSWRITE_VALUE_QSTR, "Text", text, SSWRITE_VALUE_NUM, "First",
                                    hxGetPr(numbers)[0], SSWRITE_VALUE_DTYPE_VECT, "Numbers", hxGetPr(numbers),
                                    count) != 1)
            return;
        if (ssWriteKGXNameValuePair(S, SSWRITE_VALUE_DTYPE_2DMAT, "Matrix", hxGetPr(matrix), 0, rows, columns) != 1)
            return;
        ssWriteKGXParameters(S, 1, SSWRITE_VALUE_DTYPE_2DMAT, "Gains", text, hxGetPr(matrix), rows, columns);
        return;
    }
    if (ssWriteKGXLine(S, "before the failure") != 1) return;
    if (std::strcmp(what, "error") == 0) {
        ssSetErrorStatus(S, "testkgx: told to fail in its code generation");
        return;
    }
    static const int raw = 7;
    ssWriteKGXNameValuePair(S, SSWRITE_VALUE_PTR, "Raw", &raw);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("testkgx", {.mdlInitializeSizes = mdlInitializeSizes,
                               .mdlSampleTimes = mdlSampleTimes,
                               .mdlComputeOutputs = mdlComputeOutputs,
                               .mdlKGX = mdlKGX,
                               .mdlEndRun = plx::noEndRun});
