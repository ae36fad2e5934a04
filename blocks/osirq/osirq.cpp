// osirq: a set of hardware interrupts of the target. Input element j carries
// interrupt j, and output element j is a call output whose connected subsystem is
// that interrupt's handler. In simulation mode a nonzero input fires its interrupt
// each time the outputs are computed, in the order of the interrupt numbers 1 to 7;
// any other mode refuses a simulation run. Code generation records the mode and the
// numbers, offsets and preemption settings as entered.
#include <algorithm>
#include <cstdint>

#include "blocks/rtos/ports.h"
#include "framework/block.h"

namespace {

// Dialog parameters, in dialog order. The fourth is counted but never read.
enum Param : int {
    kMode = 0,
    kNumbers = 1,
    kOffsets = 2,
    kUnused = 3,
    kPreemption = 4,
    kNumParams = 5,
};

constexpr int32_t kSimulationMode = 1;
// The interrupt numbers that fire in simulation, lowest first.
constexpr int32_t kFirstInterrupt = 1;
constexpr int32_t kLastInterrupt = 7;

constexpr int32_t kHandlerTid = 0;

// Sample time by mode: in simulation mode inherited with offset 1; otherwise the
// block never runs (infinite period).
constexpr double kSimulationPeriod = -1.0;
constexpr double kSimulationOffset = 1.0;
constexpr double kRefusedOffset = 0.0;

constexpr int32_t kNumSettings = 4;  // Mode, Numbers, Offsets, Preemption

int32_t elementCount(const BlockRecord *S, int param) {
    return static_cast<int32_t>(hxGetNumberOfElements(ssGetSFcnParam(S, param)));
}

bool simulationMode(const BlockRecord *S) { return ssGetParamInt(S, kMode) == kSimulationMode; }

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = kNumParams;
    // A wrong count is the simulator's to report.
    if (S->numParamsGiven.value != kNumParams) return;

    int32_t interrupts = elementCount(S, kNumbers);

    ssSetAllParamFlags(S);

    rtos::declareInputAndOutput(S, interrupts);

    ssSetPortBlockSizes(S, {.options = plx::kTaskAndInterruptOptions});
}

void mdlSampleTimes(BlockRecord *S) {
    if (simulationMode(S)) {
        S->sampleTimes[0] = kSimulationPeriod;
        S->offsetTimes[0] = kSimulationOffset;
    } else {
        S->sampleTimes[0] = hxGetInf();
        S->offsetTimes[0] = kRefusedOffset;
    }
    for (int32_t j = 0; j < S->outputPorts[0].width.value; ++j) S->callOutputFlags[j] = 1;
}

// At the start of a run: a simulation needs simulation mode, and one input per
// interrupt so that the outputs never read past the Numbers list.
void mdlInitializeConditions(BlockRecord *S) {
    if (!simulationMode(S) && ssGetCallContext(S) == PLX_CONTEXT_SIMULATION) {
        ssSetErrorStatus(S, "Switch the mode of the interrupt block to simulation.");
        return;
    }
    if (S->inputPorts[0].width.value != S->outputPorts[0].width.value) {
        ssSetErrorStatus(S, "The number of interrupt block inputs must equal the number of "
                            "specified interrupts.");
        return;
    }
}

// Fires each interrupt whose input is nonzero (after truncation toward zero): by
// number from 1 to 7, and within one number by element.
void mdlComputeOutputs(BlockRecord *S, int32_t) {
    const InputPortInfo &in = S->inputPorts[0];
    const double *numbers = hxGetPr(ssGetSFcnParam(S, kNumbers));
    // The start-of-run check makes these agree; a run that skipped it still reads
    // no element beyond the Numbers list or the call-output tables.
    int32_t elements = std::min({in.width.value, elementCount(S, kNumbers),
                                 S->outputPorts[0].width.value});
    if (!numbers || !S->callTargets) return;
    for (int32_t k = kFirstInterrupt; k <= kLastInterrupt; ++k) {
        for (int32_t j = 0; j < elements; ++j) {
            if (plx::truncToInt32(numbers[j]) != k) continue;
            if (plx::truncToInt32(*in.signalPtrs[j]) == 0) continue;
            if (!S->callTargets[j]) continue;
            S->callTargets[j](S->callTargetArg1[j], S->callTargetArg2[j], kHandlerTid);
        }
    }
}

// The mode as entered and the three lists, in that order.
void mdlKGX(BlockRecord *S) {
    ssWriteKGXParamSettings(
        S, kNumSettings,
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "Mode", ssGetParamDouble(S, kMode),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "Numbers",
        static_cast<const void *>(hxGetPr(ssGetSFcnParam(S, kNumbers))), elementCount(S, kNumbers),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "Offsets",
        static_cast<const void *>(hxGetPr(ssGetSFcnParam(S, kOffsets))), elementCount(S, kOffsets),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "Preemption",
        static_cast<const void *>(hxGetPr(ssGetSFcnParam(S, kPreemption))),
        elementCount(S, kPreemption));
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("osirq", {.mdlInitializeSizes = mdlInitializeSizes,
                             .mdlSampleTimes = mdlSampleTimes,
                             .mdlInitializeConditions = mdlInitializeConditions,
                             .mdlComputeOutputs = mdlComputeOutputs,
                             .mdlKGX = mdlKGX,
                             .mdlEndRun = plx::noEndRun});
