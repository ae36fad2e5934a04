// kqvo: the analog outputs (1 to 4 channels) of the first VME analog output board.
// On the host it touches no hardware: it checks its dialog parameters, declares one
// input per channel, and at the start of a run turns its parameters into the three
// words the board code needs (base address, range code, channel count) in iwork.
#include <algorithm>

#include "blocks/vme/analog_board.h"
#include "blocks/vme/base_address.h"
#include "blocks/vme/block_common.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 4;
constexpr int kParamBaseAddress = 0;  // text, hexadecimal
constexpr int kParamRange = 1;        // output range in volts: 10, 5 or 2.5
constexpr int kParamChannels = 2;     // 1 to 4
constexpr int kParamSampleTime = 3;

constexpr int32_t kMinChannels = 1, kMaxChannels = 4;

// iwork entries.
constexpr int kIWorkBaseAddress = 0;
constexpr int kIWorkRangeCode = 1;
constexpr int kIWorkChannels = 2;
constexpr int32_t kNumIWork = 3;

// The board's range codes.
constexpr int32_t kRange10V = 1, kRange5V = 2, kRange2p5V = 4;

// Exact comparisons: the dialog offers these three values; anything else is 10 V.
int32_t rangeCode(double volts) {
    if (volts == 10.0) return kRange10V;
    if (volts == 5.0) return kRange5V;
    if (volts == 2.5) return kRange2p5V;
    return kRange10V;
}

void mdlInitializeSizes(BlockRecord *S) {
    vme::requireParamCount(
        S, kNumParams, "Wrong number of input arguments passed.  Four arguments are expected.\n");
    int32_t channels = vme::requireChannels(S, kParamChannels, kMinChannels, kMaxChannels,
                                            "Number of output channels must be between 1 and 4\n");
    vme::declareAnalogSizes(S, {.numSFcnParams = kNumParams,
                                .numInputs = channels,
                                .numOutputs = 0,
                                .directFeedthrough = 1});
    S->sizes.numIWork.value = kNumIWork;
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    if (!vme::haveStorage(S, S->iwork)) return;
    S->iwork[kIWorkBaseAddress] = vme::readBaseAddress(S, kParamBaseAddress);
    S->iwork[kIWorkRangeCode] = rangeCode(ssGetParamDouble(S, kParamRange));
    S->iwork[kIWorkChannels] = std::min(ssGetParamInt(S, kParamChannels), kMaxChannels);
}

void mdlComputeOutputs(double *y, const double *, const double *u, BlockRecord *S, int32_t) {
    vme::copyChannels(y, u, S, S->iwork ? S->iwork[kIWorkChannels] : 0);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "kqvo", {.mdlInitializeSizes = mdlInitializeSizes,
             .mdlSampleTimes = mdlSampleTimes,
             .mdlInitializeConditions = mdlInitializeConditions,
             .mdlComputeOutputs = mdlComputeOutputs,
             .mdlStepUpdate = vme::noStepUpdate,
             .mdlStateDerivatives = vme::noStateDerivatives,
             .mdlEndRun = plx::noEndRun});
