// osswap: one side of a double buffer through which two tasks of the target pass a
// signal. In simulation both sides are a plain pass-through. The sides differ in the
// work elements they declare once the input width is known: the read side keeps
// three integer elements ("Reading", "Writing", "Last", recorded for code
// generation), one real element per signal element and two pointers; the write side
// keeps none and records nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blocks/rtos/ports.h"
#include "framework/block.h"

namespace {

// Dialog parameters, in dialog order.
enum Param : int { kBufferSide = 0, kSampleTime = 1, kNumParams = 2 };

// The side is read into a buffer of this size, so at most 19 characters compare.
constexpr std::size_t kSideBuffer = 20;
const char *const kReadSide = "READ";
const char *const kWriteSide = "WRITE";

constexpr int32_t kSettledLater = -1;
constexpr double kNoOffset = 0.0;
constexpr uint32_t kOptions = 2u | 128u;  // 130

// Work elements of the read side; the real elements follow the signal's width.
constexpr int32_t kReadIWork = 3;  // Reading, Writing, Last
constexpr int32_t kReadPWork = 2;
constexpr int32_t kFlagElementWidth = 1;

enum class Side { read, write, invalid };

// A parameter that is not text yields an empty text, which is neither side.
Side bufferSide(const BlockRecord *S) {
    char side[kSideBuffer];
    hxGetString(ssGetSFcnParam(S, kBufferSide), side, sizeof side);
    if (std::strcmp(side, kWriteSide) == 0) return Side::write;
    if (std::strcmp(side, kReadSide) == 0) return Side::read;
    return Side::invalid;
}

// Accepts every value; a wrong side is reported once the work widths are settled.
void mdlCheckParameters(BlockRecord *S) { ssSetErrorStatus(S, nullptr); }

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = kNumParams;
    // A wrong count is the simulator's to report.
    if (S->numParamsGiven.value != kNumParams) return;

    mdlCheckParameters(S);
    if (ssGetErrorStatus(S)) return;

    ssSetAllParamFlags(S);

    rtos::declareInputAndOutput(S, rtos::kDynamicWidth);

    ssSetPortBlockSizes(S, {.numIWork = kSettledLater,
                            .numRWork = kSettledLater,
                            .numPWork = kSettledLater,
                            .options = kOptions});
}

void mdlSetWorkWidths(BlockRecord *S) {
    switch (bufferSide(S)) {
    case Side::write:
        S->sizes.numRWork.value = 0;
        S->sizes.numIWork.value = 0;
        S->sizes.numPWork.value = 0;
        return;
    case Side::read:
        S->sizes.numIWork.value = kReadIWork;
        S->sizes.numRWork.value = S->inputPorts[0].width.value;
        S->sizes.numPWork.value = kReadPWork;
        return;
    case Side::invalid:
        ssSetErrorStatus(S, "invalid BUFFER_SIDE");
        return;
    }
}

// The period as entered; the offset is always zero.
void mdlSampleTimes(BlockRecord *S) {
    S->sampleTimes[0] = ssGetParamDouble(S, kSampleTime);
    S->offsetTimes[0] = kNoOffset;
}

// Pass-through on either side. The simulator gives both ports the same width; a
// narrower output still gets no more elements than it has.
void mdlComputeOutputs(BlockRecord *S, int32_t) {
    const InputPortInfo &in = S->inputPorts[0];
    const OutputPortInfo &out = S->outputPorts[0];
    int32_t n = std::min(in.width.value, out.width.value);
    for (int32_t i = 0; i < n; ++i) out.signal[i] = *in.signalPtrs[i];
}

// Only the read side has elements the generated code refers to by name.
void mdlKGX(BlockRecord *S) {
    if (bufferSide(S) != Side::read) return;
    ssWriteKGXWorkVect(S, "IWork", kReadIWork, "Reading", kFlagElementWidth, "Writing",
                       kFlagElementWidth, "Last", kFlagElementWidth);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("osswap", {.mdlInitializeSizes = mdlInitializeSizes,
                              .mdlCheckParameters = mdlCheckParameters,
                              .mdlSampleTimes = mdlSampleTimes,
                              .mdlSetWorkWidths = mdlSetWorkWidths,
                              .mdlComputeOutputs = mdlComputeOutputs,
                              .mdlKGX = mdlKGX,
                              .mdlEndRun = plx::noEndRun});
