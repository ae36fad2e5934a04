// rzvo: the analog output of the VME multifunction module. On the host it touches no
// hardware: it validates its parameters, declares its one input (never read),
// prints the simulation notice and has nothing to output.
#include "blocks/vme/block_common.h"
#include "blocks/vme/module.h"

namespace {

// Dialog parameters.
constexpr int32_t kNumParams = 2;
constexpr int kParamPort = 0;        // 0 or 1, validated only
constexpr int kParamSampleTime = 1;  // seconds

constexpr int32_t kInputWidth = 1;

void mdlCheckParameters(BlockRecord *S) {
    if (!vme::allScalar(S, kNumParams)) return;
    vme::validPort(S, kParamPort);
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!vme::beginModuleSizes(S, kNumParams, mdlCheckParameters)) return;
    vme::declareModuleSizes(S, {.numInputs = kInputWidth, .numOutputs = 0, .numPWork = 0});
}

void mdlSampleTimes(BlockRecord *S) { vme::setSampleTime(S, ssGetParamDouble(S, kParamSampleTime)); }

void mdlInitializeConditions(double *, BlockRecord *S) {
    vme::printSimulationNotice(S, vme::kModuleNotice);
}

// The block has no outputs and its input goes nowhere on the host.
void mdlComputeOutputs(double *, const double *, const double *, BlockRecord *, int32_t) {}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "rzvo", {.mdlInitializeSizes = mdlInitializeSizes,
             .mdlCheckParameters = mdlCheckParameters,
             .mdlSampleTimes = mdlSampleTimes,
             .mdlInitializeConditions = mdlInitializeConditions,
             .mdlComputeOutputs = mdlComputeOutputs,
             .mdlStepUpdate = vme::noStepUpdate,
             .mdlStateDerivatives = vme::noStateDerivatives,
             .mdlEndRun = plx::noEndRun});
