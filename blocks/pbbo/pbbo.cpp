// pbbo: the digital output lines (1 to 4) of the PC-bus multifunction board, set
// together through one byte register. A sink with one input per line; each line
// follows its signal with hysteresis (set above the high threshold, cleared below the
// low one, kept in between), the pattern carried from step to step in iwork[0]
// ("LastOutput"). With hardware access on it writes the lines from the running
// simulation: start pattern, every step, end pattern.
#include <cstdint>

#include "blocks/pcbus/base_address.h"
#include "blocks/pcbus/board_access.h"
#include "blocks/pcbus/checks.h"
#include "blocks/pcbus/set_up.h"
#include "blocks/pcbus/work_record.h"
#include "blocks/pcbus/registers.h"

namespace {

constexpr const char *kBlock = "pbbo";

// Dialog parameters, in dialog order.
enum Param : int {
    kBaseAddress, kThresholds, kInitialOutput, kFinalOutput, kChannels, kSampleTime,
    kHardwareAccess, kNumParams
};
constexpr int kLo = 0;  // element of the Lo/Hi Threshold levels [lo hi]
constexpr int kHi = 1;
constexpr std::size_t kThresholdElements = 2;
constexpr int32_t kMaxChannels = pcbus::reg::kDigitalLines;
constexpr int kLastOutput = 0;  // iwork element: the pattern last written
constexpr int32_t kNumIWork = 1;
constexpr int32_t kLastOutputWidth = 1;
constexpr int32_t kNumSettings = 5;
constexpr uint32_t kRegisterBits = 0xFF;

struct Work {
    uint32_t baseAddress;
};

void mdlCheckParameters(BlockRecord *S) {
    if (!pcbus::haveParams(S, kNumParams)) return;
    if (!pcbus::checkBaseAddress(S, kBaseAddress)) return;
    if (pcbus::count(S, kThresholds) != kThresholdElements)
        return pcbus::setMessage(S, "Lo/Hi Threshold levels must be specified as a two"
                                    "                          element vector [lo hi]\n");
    if (pcbus::element(S, kThresholds, kLo) > pcbus::element(S, kThresholds, kHi))
        return pcbus::setMessage(S, "The specified Lo/Hi Threshold levels are invalid.\n");
    int32_t n = 0;
    (void)(pcbus::checkChannels(S, kChannels, kMaxChannels, n) &&
           pcbus::checkScalarOrPerChannel(S, kInitialOutput, n,
                                          "Initial Output(s) must be specified as scalar or a"
                                          "                          %d element vector.\n") &&
           pcbus::checkScalarOrPerChannel(S, kFinalOutput, n,
                                          "Final Output(s) must be specified as a scalar or"
                                          "                          a %d element vector.\n") &&
           pcbus::checkSampleTime(S, kSampleTime) && pcbus::checkHardwareAccess(S, kHardwareAccess));
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!pcbus::beginSizes(S, kNumParams, mdlCheckParameters)) return;
    pcbus::declareSinkPort(S, ssGetParamInt(S, kChannels));
    S->sizes.numIWork.value = kNumIWork;
    pcbus::storeWork(S, Work{pcbus::readBaseAddress(S, kBaseAddress)});
}

void mdlSampleTimes(BlockRecord *S) { pcbus::setSampleTime(S, kSampleTime); }

int32_t lines(const BlockRecord *S) {
    return pcbus::activeChannels(S, kChannels, pcbus::inputWidth(S), kMaxChannels);
}

// Start and end patterns: only the high threshold counts, so a value at hi or
// between the levels leaves its line at 0.
uint32_t settledPattern(const BlockRecord *S, int param) {
    const double hi = pcbus::element(S, kThresholds, kHi);
    uint32_t pattern = 0;
    for (int32_t i = 0, n = lines(S); i < n; ++i)
        if (double v; pcbus::channelValue(S, param, i, v) && v > hi) pattern |= 1u << i;
    return pattern;
}

// Both comparisons strict: a signal exactly at a level keeps its line; hi first.
uint32_t nextPattern(const BlockRecord *S, uint32_t last) {
    const double lo = pcbus::element(S, kThresholds, kLo), hi = pcbus::element(S, kThresholds, kHi);
    uint32_t pattern = 0;
    for (int32_t i = 0, n = lines(S); i < n; ++i) {
        const double u = *S->inputPorts[0].signalPtrs[i];
        const uint32_t bit = 1u << i;
        if (u > hi || (!(u < lo) && (last & bit))) pattern |= bit;
    }
    return pattern;
}

void writePattern(BlockRecord *S, const Work &work, uint32_t pattern) {
    pcbus::writeRegister(work.baseAddress, pcbus::reg::kDigital, static_cast<uint8_t>(pattern & kRegisterBits));
    if (S->iwork) S->iwork[kLastOutput] = static_cast<int32_t>(pattern);
}

void mdlStartParameters(BlockRecord *S) {
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) return pcbus::printNote(S, kBlock, false);
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    writePattern(S, *work, settledPattern(S, kInitialOutput));
    pcbus::printNote(S, kBlock, true);
}

void mdlComputeOutputs(BlockRecord *S, int32_t) {
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) return;
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    const uint32_t last = S->iwork ? static_cast<uint32_t>(S->iwork[kLastOutput]) : 0;
    writePattern(S, *work, nextPattern(S, last));
}

void mdlEndRun(BlockRecord *S) {
    if (pcbus::hardwareAccessOn(S, kHardwareAccess) && S->userData)
        if (const Work *work = pcbus::boardWork<Work>(S, kBlock))
            writePattern(S, *work, settledPattern(S, kFinalOutput));
    pcbus::releaseWork(S);
}

void mdlKGX(BlockRecord *S) {
    char base[pcbus::kBaseAddressBuffer];
    pcbus::readBaseAddressText(S, kBaseAddress, base);
    if (ssWriteKGXWorkVect(S, "IWork", 1, "LastOutput", kLastOutputWidth) != 1) return;
    ssWriteKGXParamSettings(
        S, kNumSettings,
        static_cast<int32_t>(SSWRITE_VALUE_QSTR), "BaseAddress", static_cast<const void *>(base),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "InitialOutput", pcbus::values(S, kInitialOutput),
        pcbus::count32(S, kInitialOutput),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "FinalOutput", pcbus::values(S, kFinalOutput),
        pcbus::count32(S, kFinalOutput),
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "ThresholdLo", pcbus::element(S, kThresholds, kLo),
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "ThresholdHi", pcbus::element(S, kThresholds, kHi));
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("pbbo", {.mdlInitializeSizes = mdlInitializeSizes,
                            .mdlCheckParameters = mdlCheckParameters,
                            .mdlSampleTimes = mdlSampleTimes,
                            .mdlStartParameters = mdlStartParameters,
                            .mdlComputeOutputs = mdlComputeOutputs,
                            .mdlKGX = mdlKGX,
                            .mdlEndRun = mdlEndRun});
