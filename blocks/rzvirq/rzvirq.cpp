// rzvirq: four analog inputs of the VME multifunction module, with the offset of the
// module's interrupt vector. On the host it touches no hardware: it validates the
// offset, takes its sample period from a text in microseconds, prints the simulation
// notice and behaves as a ground block.
#include <cmath>
#include <cstdlib>

#include "blocks/vme/block_common.h"
#include "blocks/vme/module.h"

namespace {

// Dialog parameters; 1 and 3 are not examined.
constexpr int32_t kNumParams = 4;
constexpr int kParamVectorOffset = 1;  // scalar, truncated value above 0
constexpr int kParamSampleTime = 3;    // text: microseconds, decimal

constexpr int32_t kChannels = 4;
constexpr int32_t kNumPWork = 1;

// The sample-time text: at most 24 characters are used, plus the terminator.
constexpr std::size_t kSampleTimeBuffer = 25;
constexpr double kSecondsPerMicrosecond = 0.000001;

void mdlCheckParameters(BlockRecord *S) {
    if (!vme::haveParam(S, kParamVectorOffset)) return;
    if (hxGetNumberOfElements(ssGetSFcnParam(S, kParamVectorOffset)) != 1) {
        ssSetErrorStatus(S, "One Interrupt Vector Offset must be specified.");
        return;
    }
    if (ssGetParamInt(S, kParamVectorOffset) <= 0)
        ssSetErrorStatus(S, "The Interrupt Vector Offset must be > 0.");
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!vme::beginModuleSizes(S, kNumParams, mdlCheckParameters)) return;
    vme::declareModuleSizes(S, {.numInputs = 0, .numOutputs = kChannels, .numPWork = kNumPWork});
}

// Microseconds times 0.000001, rounded once to a double as IEEE double arithmetic
// rounds a product. The x87 unit of the 32-bit build would round it twice (to its
// own 64-bit mantissa, then to the double), which for a few texts ("6843") lands
// one unit off the 64-bit build's result; fma rounds once. Adding -0.0 leaves every
// product as it is, the sign of a zero product included.
double toSeconds(double microseconds) {
    return std::fma(microseconds, kSecondsPerMicrosecond, -0.0);
}

// The period in seconds from the microsecond text, read with strtod's rules; a
// parameter that is not text, or text with no number, gives 0.0.
double samplePeriod(const hxArray *param) {
    char text[kSampleTimeBuffer] = {};
    // A longer text is cut to the first 24 characters; the cut is not an error.
    if (hxIsChar(param)) hxGetString(param, text, sizeof text);
    text[sizeof text - 1] = '\0';
    return toSeconds(std::strtod(text, nullptr));
}

void mdlSampleTimes(BlockRecord *S) {
    vme::setSampleTime(S, samplePeriod(ssGetSFcnParam(S, kParamSampleTime)));
}

void mdlInitializeConditions(double *, BlockRecord *S) {
    vme::printSimulationNotice(S, vme::kModuleNotice);
}

void mdlComputeOutputs(double *y, const double *, const double *, BlockRecord *S, int32_t) {
    vme::groundOutputs(y, S, kChannels);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock = plx::vectorBlock(
    "rzvirq", {.mdlInitializeSizes = mdlInitializeSizes,
               .mdlCheckParameters = mdlCheckParameters,
               .mdlSampleTimes = mdlSampleTimes,
               .mdlInitializeConditions = mdlInitializeConditions,
               .mdlComputeOutputs = mdlComputeOutputs,
               .mdlStepUpdate = vme::noStepUpdate,
               .mdlStateDerivatives = vme::noStateDerivatives,
               .mdlEndRun = plx::noEndRun});
