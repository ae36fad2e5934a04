// tlvi: the analog inputs of the second VME analog input board. On the host it
// touches no hardware: it declares one output per channel the dialog names (left as
// the simulator holds them), and for each run keeps the board code's settings in a
// BoardWork record of its own behind pwork entry 0, released at the end of the run.
#include <algorithm>

#include "blocks/vme/analog_board.h"
#include "blocks/vme/base_address.h"
#include "blocks/vme/block_common.h"
#include "blocks/vme/board_work.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 5;
constexpr int kParamBaseAddress = 0;  // text, hexadecimal
constexpr int kParamGain = 1;         // integer gain value
constexpr int kParamChannels = 2;     // no range test; the work record keeps at most 16
constexpr int kParamAuxSetting = 3;   // integer
constexpr int kParamSampleTime = 4;

constexpr int32_t kMaxWorkChannels = 16;

// Scale per unit of gain: 10 / 2048.
constexpr double kVoltsPerCode = 0.0048828125;

void mdlInitializeSizes(BlockRecord *S) {
    vme::requireParamCount(S, kNumParams, vme::kFiveArgumentsExpected);
    vme::declareAnalogSizes(S, {.numSFcnParams = kNumParams,
                                .numInputs = 0,
                                .numOutputs = ssGetParamInt(S, kParamChannels),
                                .directFeedthrough = 0});
    S->sizes.numPWork.value = vme::kNumPWork;
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    // The address is read as the board code reads it, but the record keeps 0.
    (void)vme::readBaseAddress(S, kParamBaseAddress);
    vme::BoardWork *work = vme::startBoardWork(S);
    if (!work) return;
    work->boardAddress = 0;
    work->scale = ssGetParamInt(S, kParamGain) * kVoltsPerCode;
    work->channelCount = std::min(ssGetParamInt(S, kParamChannels), kMaxWorkChannels);
    work->auxSetting = ssGetParamInt(S, kParamAuxSetting);
}

void mdlComputeOutputs(double *y, const double *, const double *u, BlockRecord *S, int32_t) {
    const vme::BoardWork *work = vme::boardWork(S);
    vme::copyChannels(y, u, S, work ? work->channelCount : 0);
}

void mdlEndRun(BlockRecord *S) { vme::releaseBoardWork(S); }

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "tlvi", {.mdlInitializeSizes = mdlInitializeSizes,
             .mdlSampleTimes = mdlSampleTimes,
             .mdlInitializeConditions = mdlInitializeConditions,
             .mdlComputeOutputs = mdlComputeOutputs,
             .mdlStepUpdate = vme::noStepUpdate,
             .mdlStateDerivatives = vme::noStateDerivatives,
             .mdlEndRun = mdlEndRun});
