// pbbi: the digital input lines (1 to 4) of the PC-bus multifunction board, returned
// together by one byte register. A source with one output per line, 0.0 or 1.0. With
// hardware access on it reads the register once per step, so all lines of a step are
// sampled at the same instant.
#include <cstdint>

#include "blocks/pcbus/base_address.h"
#include "blocks/pcbus/board_access.h"
#include "blocks/pcbus/checks.h"
#include "blocks/pcbus/set_up.h"
#include "blocks/pcbus/work_record.h"
#include "blocks/pcbus/registers.h"

namespace {

constexpr const char *kBlock = "pbbi";

// Dialog parameters, in dialog order.
enum Param : int { kBaseAddress, kChannels, kSampleTime, kHardwareAccess, kNumParams };
constexpr int32_t kMaxChannels = pcbus::reg::kDigitalLines;
constexpr int32_t kNumSettings = 1;

struct Work {
    uint32_t baseAddress;
};

void mdlCheckParameters(BlockRecord *S) {
    if (!pcbus::haveParams(S, kNumParams)) return;
    int32_t n = 0;
    (void)(pcbus::checkBaseAddress(S, kBaseAddress) && pcbus::checkChannels(S, kChannels, kMaxChannels, n) &&
           pcbus::checkSampleTime(S, kSampleTime) && pcbus::checkHardwareAccess(S, kHardwareAccess));
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!pcbus::beginSizes(S, kNumParams, mdlCheckParameters)) return;
    pcbus::declareSourcePort(S, ssGetParamInt(S, kChannels));
    pcbus::storeWork(S, Work{pcbus::readBaseAddress(S, kBaseAddress)});
}

void mdlSampleTimes(BlockRecord *S) { pcbus::setSampleTime(S, kSampleTime); }

// The note only: the board is first read at the first step.
void mdlStartParameters(BlockRecord *S) {
    pcbus::printNote(S, kBlock, pcbus::hardwareAccessOn(S, kHardwareAccess));
}

void mdlComputeOutputs(BlockRecord *S, int32_t) {
    double *y = S->outputPorts ? S->outputPorts[0].signal : nullptr;
    const int32_t n = pcbus::activeChannels(S, kChannels, pcbus::outputWidth(S), kMaxChannels);
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) {
        for (int32_t i = 0; i < n; ++i) y[i] = 0.0;
        return;
    }
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    const unsigned lines =
        pcbus::readRegister(work->baseAddress, pcbus::reg::kDigital) & pcbus::reg::kDigitalLineMask;
    for (int32_t i = 0; i < n; ++i) y[i] = (lines >> i) & 1u ? 1.0 : 0.0;
}

void mdlEndRun(BlockRecord *S) { pcbus::releaseWork(S); }

void mdlKGX(BlockRecord *S) {
    char base[pcbus::kBaseAddressBuffer];
    pcbus::readBaseAddressText(S, kBaseAddress, base);
    ssWriteKGXParamSettings(S, kNumSettings, static_cast<int32_t>(SSWRITE_VALUE_QSTR), "BaseAddress",
                            static_cast<const void *>(base));
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("pbbi", {.mdlInitializeSizes = mdlInitializeSizes,
                            .mdlCheckParameters = mdlCheckParameters,
                            .mdlSampleTimes = mdlSampleTimes,
                            .mdlStartParameters = mdlStartParameters,
                            .mdlComputeOutputs = mdlComputeOutputs,
                            .mdlKGX = mdlKGX,
                            .mdlEndRun = mdlEndRun});
