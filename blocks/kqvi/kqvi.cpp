// kqvi: the analog inputs (1 to 16 channels) of the first VME analog input board.
// On the host it touches no hardware: it checks its dialog parameters, declares one
// output per channel (left as the simulator holds them), and at the start of a run
// turns its parameters into the three words the board code needs in iwork.
#include <algorithm>

#include "blocks/vme/analog_board.h"
#include "blocks/vme/base_address.h"
#include "blocks/vme/block_common.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 5;
constexpr int kParamBaseAddress = 0;  // text, hexadecimal
constexpr int kParamRange = 1;        // range selector, integer
// Parameter 3 (index 2) is not read.
constexpr int kParamChannels = 3;     // 1 to 16
constexpr int kParamSampleTime = 4;

constexpr int32_t kMinChannels = 1, kMaxChannels = 16;

// iwork entries.
constexpr int kIWorkBaseAddress = 0;
constexpr int kIWorkRangeCode = 1;
constexpr int kIWorkChannels = 2;
constexpr int32_t kNumIWork = 3;

// The board's range codes.
constexpr int32_t kRangeCode1 = 1, kRangeCode4 = 4, kRangeCode10 = 10;

int32_t rangeCode(int32_t selector) {
    switch (selector) {
    case 2:
    case 4: return kRangeCode4;
    case 3:
    case 10: return kRangeCode10;
    default: return kRangeCode1;
    }
}

void mdlInitializeSizes(BlockRecord *S) {
    vme::requireParamCount(S, kNumParams, vme::kFiveArgumentsExpected);
    int32_t channels = vme::requireChannels(S, kParamChannels, kMinChannels, kMaxChannels,
                                            "Number of input channels must be between 1 and 16\n");
    vme::declareAnalogSizes(S, {.numSFcnParams = kNumParams,
                                .numInputs = 0,
                                .numOutputs = channels,
                                .directFeedthrough = 0});
    S->sizes.numIWork.value = kNumIWork;
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    if (!vme::haveStorage(S, S->iwork)) return;
    S->iwork[kIWorkBaseAddress] = vme::readBaseAddress(S, kParamBaseAddress);
    S->iwork[kIWorkRangeCode] = rangeCode(ssGetParamInt(S, kParamRange));
    S->iwork[kIWorkChannels] = std::min(ssGetParamInt(S, kParamChannels), kMaxChannels);
}

void mdlComputeOutputs(double *y, const double *, const double *u, BlockRecord *S, int32_t) {
    vme::copyChannels(y, u, S, S->iwork ? S->iwork[kIWorkChannels] : 0);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "kqvi", {.mdlInitializeSizes = mdlInitializeSizes,
             .mdlSampleTimes = mdlSampleTimes,
             .mdlInitializeConditions = mdlInitializeConditions,
             .mdlComputeOutputs = mdlComputeOutputs,
             .mdlStepUpdate = vme::noStepUpdate,
             .mdlStateDerivatives = vme::noStateDerivatives,
             .mdlEndRun = plx::noEndRun});
