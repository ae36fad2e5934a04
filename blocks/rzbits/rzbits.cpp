// rzbits: one digital port of the VME multifunction module, read (one block output)
// or written (one block input). On the host it touches no hardware: it validates its
// parameters, prints the simulation notice and behaves as a ground block.
#include "blocks/vme/block_common.h"
#include "blocks/vme/module.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 3;
constexpr int kParamPort = 0;       // 0 or 1, validated only
constexpr int kParamDirection = 1;  // 0: read (one output), 1: write (one input)
constexpr int kParamSampleTime = 2; // seconds

constexpr int32_t kDirectionRead = 0, kDirectionWrite = 1;
constexpr int32_t kPortWidth = 1;

void mdlCheckParameters(BlockRecord *S) {
    if (!vme::allScalar(S, kNumParams)) return;
    if (!vme::validPort(S, kParamPort)) return;
    int32_t direction = ssGetParamInt(S, kParamDirection);
    if (direction != kDirectionRead && direction != kDirectionWrite)
        ssSetErrorStatus(S, "The Direction value must be 0 or 1.");
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!vme::beginModuleSizes(S, kNumParams, mdlCheckParameters)) return;
    bool reads = ssGetParamInt(S, kParamDirection) == kDirectionRead;
    vme::declareModuleSizes(S, {.numInputs = reads ? 0 : kPortWidth,
                                .numOutputs = reads ? kPortWidth : 0,
                                .numPWork = 0});
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    vme::printSimulationNotice(S, vme::kModuleNotice);
}

void mdlComputeOutputs(double *y, const double *, const double *, BlockRecord *S, int32_t) {
    // A written port has no output.
    if (ssGetParamInt(S, kParamDirection) == kDirectionRead) vme::groundOutputs(y, S, kPortWidth);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "rzbits", {.mdlInitializeSizes = mdlInitializeSizes,
               .mdlCheckParameters = mdlCheckParameters,
               .mdlSampleTimes = mdlSampleTimes,
               .mdlInitializeConditions = mdlInitializeConditions,
               .mdlComputeOutputs = mdlComputeOutputs,
               .mdlStepUpdate = vme::noStepUpdate,
               .mdlStateDerivatives = vme::noStateDerivatives,
               .mdlEndRun = plx::noEndRun});
