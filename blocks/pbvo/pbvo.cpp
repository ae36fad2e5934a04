// pbvo: the two 12-bit analog outputs of the PC-bus multifunction board. A sink with
// one input per channel (1 or 2). With hardware access on it drives the board's DACs
// from the running simulation: the Initial Output at the start of a run, the
// converted inputs at every step, the Final Output at the end. For code generation it
// records its settings and its scale.
#include <cstdint>

#include "blocks/pcbus/base_address.h"
#include "blocks/pcbus/board_access.h"
#include "blocks/pcbus/checks.h"
#include "blocks/pcbus/set_up.h"
#include "blocks/pcbus/work_record.h"
#include "blocks/pcbus/registers.h"

namespace {

constexpr const char *kBlock = "pbvo";

// Dialog parameters, in dialog order.
enum Param : int {
    kBaseAddress, kOutputRange, kInitialOutput, kFinalOutput, kChannels, kSampleTime,
    kHardwareAccess, kNumParams
};
constexpr int kMinOut = 0;  // element of the Output Range [minOut maxOut]
constexpr int kMaxOut = 1;
constexpr int32_t kMaxChannels = pcbus::reg::kDacChannels;
constexpr int32_t kNumSettings = 5;

struct Work {
    uint32_t baseAddress;
    double scale;  // counts per output unit: 4096 / (maxOut - minOut)
};

void mdlCheckParameters(BlockRecord *S) {
    if (!pcbus::haveParams(S, kNumParams)) return;
    int32_t n = 0;
    (void)(pcbus::checkBaseAddress(S, kBaseAddress) &&
           pcbus::checkRange(S, kOutputRange, "Output Range must be a two element vector [minOut maxOut]\n",
                             "The specified Output Range is not supported by I/O board.\n") &&
           pcbus::checkChannels(S, kChannels, kMaxChannels, n) &&
           pcbus::checkScalarOrPerChannel(S, kInitialOutput, n,
                                          "Initial Output must be a scalar or a %d element vector\n") &&
           pcbus::checkScalarOrPerChannel(S, kFinalOutput, n,
                                          "Final Output must be a scalar or a %d element vector\n") &&
           pcbus::checkSampleTime(S, kSampleTime) && pcbus::checkHardwareAccess(S, kHardwareAccess));
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!pcbus::beginSizes(S, kNumParams, mdlCheckParameters)) return;
    pcbus::declareSinkPort(S, ssGetParamInt(S, kChannels));
    const double scale = pcbus::reg::kCodeCounts / (pcbus::element(S, kOutputRange, kMaxOut) -
                                                  pcbus::element(S, kOutputRange, kMinOut));
    pcbus::storeWork(S, Work{pcbus::readBaseAddress(S, kBaseAddress), scale});
}

void mdlSampleTimes(BlockRecord *S) { pcbus::setSampleTime(S, kSampleTime); }

// minOut as the Output Range holds it now; read once per callback.
double minOut(const BlockRecord *S) { return pcbus::element(S, kOutputRange, kMinOut); }

// The 12-bit code of v: min (minOut) gives 0, values outside the range (and NaN) are
// held at the nearer end (NaN at code 0).
unsigned code(double min, const Work &work, double v) {
    double x = (v - min) * work.scale;
    if (!(x >= 0)) x = 0;
    if (x > pcbus::reg::kCodeMax) x = pcbus::reg::kCodeMax;
    return static_cast<unsigned>(x);
}

// Low byte first: the high byte latches the code into the converter.
void writeChannel(const Work &work, int32_t channel, unsigned code) {
    pcbus::writeRegister(work.baseAddress, pcbus::reg::kDacLow(channel), pcbus::reg::codeLowByte(code));
    pcbus::writeRegister(work.baseAddress, pcbus::reg::kDacHigh(channel), pcbus::reg::codeHighByte(code));
}

// The Initial or Final Output of every channel, channel 0 first.
void writeValues(const BlockRecord *S, const Work &work, int param) {
    const int32_t n = pcbus::activeChannels(S, kChannels, pcbus::inputWidth(S), kMaxChannels);
    const double min = minOut(S);
    for (int32_t i = 0; i < n; ++i)
        if (double v; pcbus::channelValue(S, param, i, v)) writeChannel(work, i, code(min, work, v));
}

void mdlStartParameters(BlockRecord *S) {
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) return pcbus::printNote(S, kBlock, false);
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    writeValues(S, *work, kInitialOutput);
    pcbus::printNote(S, kBlock, true);
}

void mdlComputeOutputs(BlockRecord *S, int32_t) {
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) return;
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    const int32_t n = pcbus::activeChannels(S, kChannels, pcbus::inputWidth(S), kMaxChannels);
    const double min = minOut(S);
    for (int32_t i = 0; i < n; ++i) writeChannel(*work, i, code(min, *work, *S->inputPorts[0].signalPtrs[i]));
}

void mdlEndRun(BlockRecord *S) {
    if (pcbus::hardwareAccessOn(S, kHardwareAccess) && S->userData)
        if (const Work *work = pcbus::boardWork<Work>(S, kBlock)) writeValues(S, *work, kFinalOutput);
    pcbus::releaseWork(S);
}

void mdlKGX(BlockRecord *S) {
    const Work *work = pcbus::requireWork<Work>(S, kBlock);
    if (!work) return;
    char base[pcbus::kBaseAddressBuffer];
    pcbus::readBaseAddressText(S, kBaseAddress, base);
    ssWriteKGXParamSettings(
        S, kNumSettings,
        static_cast<int32_t>(SSWRITE_VALUE_QSTR), "BaseAddress", static_cast<const void *>(base),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "InitialOutput", pcbus::values(S, kInitialOutput),
        pcbus::count32(S, kInitialOutput),
        static_cast<int32_t>(SSWRITE_VALUE_DTYPE_VECT), "FinalOutput", pcbus::values(S, kFinalOutput),
        pcbus::count32(S, kFinalOutput),
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "MinOutput", minOut(S),
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "Resolution", work->scale);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("pbvo", {.mdlInitializeSizes = mdlInitializeSizes,
                            .mdlCheckParameters = mdlCheckParameters,
                            .mdlSampleTimes = mdlSampleTimes,
                            .mdlStartParameters = mdlStartParameters,
                            .mdlComputeOutputs = mdlComputeOutputs,
                            .mdlKGX = mdlKGX,
                            .mdlEndRun = mdlEndRun});
