// tlvo: the analog outputs of the second VME analog output board. On the host it
// touches no hardware: it declares one input per channel the dialog names, and for
// each run keeps the board code's scale and channel count (at most 4) in a BoardWork
// record of its own behind pwork entry 0, released at the end of the run.
#include <algorithm>

#include "blocks/vme/analog_board.h"
#include "blocks/vme/base_address.h"
#include "blocks/vme/block_common.h"
#include "blocks/vme/board_work.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 4;
constexpr int kParamBaseAddress = 0;  // text, hexadecimal
constexpr int kParamRange = 1;        // output range in volts: 10 or 5
constexpr int kParamChannels = 2;     // no range test; the work record keeps at most 4
constexpr int kParamSampleTime = 3;

constexpr int32_t kMaxWorkChannels = 4;

// Codes per volt of the 12-bit converter: 4096 / 10 for the 5 V range, 4096 / 20
// for anything else.
constexpr double kRange5Volts = 5.0;
constexpr double kScale5V = 409.6;
constexpr double kScale10V = 204.8;

void mdlInitializeSizes(BlockRecord *S) {
    vme::requireParamCount(
        S, kNumParams, "Wrong number of input arguments passed.\nFour arguments are expected.\n");
    vme::declareAnalogSizes(S, {.numSFcnParams = kNumParams,
                                .numInputs = ssGetParamInt(S, kParamChannels),
                                .numOutputs = 0,
                                .directFeedthrough = 1});
    S->sizes.numPWork.value = vme::kNumPWork;
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    // The address is read as the board code reads it, but this board keeps none.
    (void)vme::readBaseAddress(S, kParamBaseAddress);
    vme::BoardWork *work = vme::startBoardWork(S);
    if (!work) return;
    work->scale = ssGetParamDouble(S, kParamRange) == kRange5Volts ? kScale5V : kScale10V;
    work->channelCount = std::min(ssGetParamInt(S, kParamChannels), kMaxWorkChannels);
}

void mdlComputeOutputs(double *y, const double *, const double *u, BlockRecord *S, int32_t) {
    const vme::BoardWork *work = vme::boardWork(S);
    vme::copyChannels(y, u, S, work ? work->channelCount : 0);
}

void mdlEndRun(BlockRecord *S) { vme::releaseBoardWork(S); }

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "tlvo", {.mdlInitializeSizes = mdlInitializeSizes,
             .mdlSampleTimes = mdlSampleTimes,
             .mdlInitializeConditions = mdlInitializeConditions,
             .mdlComputeOutputs = mdlComputeOutputs,
             .mdlStepUpdate = vme::noStepUpdate,
             .mdlStateDerivatives = vme::noStateDerivatives,
             .mdlEndRun = mdlEndRun});
