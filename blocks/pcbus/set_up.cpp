// The shared set-up steps of the PC-bus blocks.
#include "blocks/pcbus/set_up.h"

namespace pcbus {

// Carries the shared set-up from parameter count to sample time. beginSizes stores the expected
// count first, so it stands even after a mismatch, and reads the outcome of the check from the
// error status. Only after true should a block declare its port; setSampleTime later fills the one
// entry declared here.
bool beginSizes(BlockRecord *S, int32_t numParams, PlxRecordFcn checkParameters) {
    S->sizes.numSFcnParams.value = numParams;
    if (S->numParamsGiven.value != numParams) return false;
    checkParameters(S);
    if (ssGetErrorStatus(S)) return false;
    ssSetAllParamFlags(S);
    S->sizes.numSampleTimes.value = 1;
    return true;
}

void declareSinkPort(BlockRecord *S, int32_t width) {
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 1);
    // The width comes after the registration, because the port record may not exist before it.
    if (S->inputPorts) S->inputPorts[0].width.value = width;
    S->regNumOutputPortsFcn(S->regNumOutputPortsContext, 0);
    if (S->inputPorts) S->inputPorts[0].directFeedthrough.value = 1;
}

void declareSourcePort(BlockRecord *S, int32_t width) {
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 0);
    S->regNumOutputPortsFcn(S->regNumOutputPortsContext, 1);
    if (S->outputPorts) S->outputPorts[0].width.value = width;
}

void setSampleTime(BlockRecord *S, int index) {
    S->sampleTimes[0] = ssGetParamDouble(S, index);
    S->offsetTimes[0] = 0.0;
}

}  // namespace pcbus
