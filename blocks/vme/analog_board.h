// Rules the four VME analog board blocks (kqvo, tlvo, kqvi, tlvi) share: the
// parameter checks of mdlInitializeSizes, which end the call through the host, the
// sizes they declare, and the channel copy of mdlComputeOutputs.
#pragma once

#include <cstdint>

#include "framework/block.h"

namespace vme {

// The count message of the two five-parameter blocks (kqvi, tlvi).
extern const char *const kFiveArgumentsExpected;

// Ends the call through plxErrMsgTxt with message unless exactly expected dialog
// parameters were given.
void requireParamCount(const BlockRecord *S, int32_t expected, const char *message);

// The channel count in dialog parameter index, truncated toward zero; ends the call
// through plxErrMsgTxt with message when it lies outside [low, high].
int32_t requireChannels(const BlockRecord *S, int index, int32_t low, int32_t high,
                        const char *message);

struct AnalogSizes {
    int32_t numSFcnParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t directFeedthrough;
};

// Declares the sizes every analog board block sets: no states, the widths, one
// sample time. The work-vector counts are the block's own; the rest is left alone.
void declareAnalogSizes(BlockRecord *S, const AnalogSizes &sizes);

// Copies input element i to output element i for i below count, never past the
// last element of either vector (in simulation one of them is empty).
void copyChannels(double *y, const double *u, const BlockRecord *S, int32_t count);

}  // namespace vme
