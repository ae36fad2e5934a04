// The shared set-up steps of the PC-bus blocks.
#include "blocks/pcbus/set_up.h"

namespace pcbus {

bool beginSizes(BlockRecord *S, int32_t numParams, PlxRecordFcn checkParameters) {
    S->sizes.numSFcnParams.value = numParams;
    if (S->numParamsGiven.value != numParams) return false;
    checkParameters(S);
    if (ssGetErrorStatus(S)) return false;
    ssSetAllParamFlags(S);
    S->sizes.numSampleTimes.value = 1;
    return true;
}

void setSampleTime(BlockRecord *S, int index) {
    S->sampleTimes[0] = ssGetParamDouble(S, index);
    S->offsetTimes[0] = 0.0;
}

}  // namespace pcbus
