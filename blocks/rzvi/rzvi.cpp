// rzvi: four analog inputs of the VME multifunction module. On the host it touches
// no hardware: it checks its one parameter, prints its simulation notice and
// behaves as a ground block.
#include "blocks/vme/block_common.h"
#include "blocks/vme/module.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 1;
constexpr int kParamSampleTime = 0;  // seconds

constexpr int32_t kChannels = 4;

void mdlCheckParameters(BlockRecord *S) {
    if (!vme::haveParam(S, kParamSampleTime)) return;
    if (hxGetNumberOfElements(ssGetSFcnParam(S, kParamSampleTime)) != 1)
        ssSetErrorStatus(S, "The sample time must be scalar");
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!vme::beginModuleSizes(S, kNumParams, mdlCheckParameters)) return;
    vme::declareModuleSizes(S, {.numInputs = 0, .numOutputs = kChannels, .numPWork = 0});
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    vme::printSimulationNotice(
        S, "\nThe I/O devices on the target system cannot be accessed from Orvinta.\n"
           "The ADC Module will behave like a ground block during simulation.\n\n");
}

void mdlComputeOutputs(double *y, const double *, const double *, BlockRecord *S, int32_t) {
    vme::groundOutputs(y, S, kChannels);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "rzvi", {.mdlInitializeSizes = mdlInitializeSizes,
             .mdlCheckParameters = mdlCheckParameters,
             .mdlSampleTimes = mdlSampleTimes,
             .mdlInitializeConditions = mdlInitializeConditions,
             .mdlComputeOutputs = mdlComputeOutputs,
             .mdlStepUpdate = vme::noStepUpdate,
             .mdlStateDerivatives = vme::noStateDerivatives,
             .mdlEndRun = plx::noEndRun});
