// pbvi: the analog inputs (1 to 16 channels) of the PC-bus multifunction board: a
// 12-bit ADC behind a channel multiplexer and a programmable gain. A source with one
// output per channel. With hardware access on it programs gain and scan range at the
// start of a run and at every step runs one conversion per channel, channels 0 to
// n - 1 in the board's scan order, scaled to input units.
#include <cstdint>

#include "blocks/pcbus/base_address.h"
#include "blocks/pcbus/board_access.h"
#include "blocks/pcbus/checks.h"
#include "blocks/pcbus/set_up.h"
#include "blocks/pcbus/work_record.h"
#include "blocks/pcbus/registers.h"

namespace {

constexpr const char *kBlock = "pbvi";

// Dialog parameters, in dialog order.
enum Param : int { kBaseAddress, kInputRange, kGain, kChannels, kSampleTime, kHardwareAccess, kNumParams };
constexpr int kMinInp = 0;  // element of the Input Range [minInp maxInp]
constexpr int kMaxInp = 1;
constexpr int32_t kMaxChannels = pcbus::reg::kAdcChannels;
constexpr int32_t kNumSettings = 4;
constexpr double kPerCount = 1.0 / pcbus::reg::kCodeCounts;  // exactly 0.000244140625
constexpr uint8_t kStartValue = 0;
constexpr unsigned kByte = 0xFF;

// The end of a conversion is awaited for at most this many status reads (about 10 ms
// on the ISA bus, well under a step), so a board that never clears its busy flag, or
// no board at all, cannot hold up the simulation.
constexpr int kMaxBusyPolls = 10000;

const char *const kGainUnsupported = "The specified hardware gain is not supported.\n";

// The gains the board offers and the code of each in its gain register.
struct GainCode {
    double gain;
    uint8_t code;
};
constexpr GainCode kGains[] = {{1, 0}, {2, 1}, {10, 1}, {4, 2}, {100, 2}, {8, 3}, {500, 3}};

// The code of an exact gain from the table; -1 for any other value.
int gainCode(double gain) {
    for (const GainCode &g : kGains)
        if (g.gain == gain) return g.code;
    return -1;
}

struct Work {
    uint32_t baseAddress;
    double offset;      // input value of code 0
    double resolution;  // input units per count
};

void mdlCheckParameters(BlockRecord *S) {
    if (!pcbus::haveParams(S, kNumParams)) return;
    if (!pcbus::checkBaseAddress(S, kBaseAddress) ||
        !pcbus::checkRange(S, kInputRange, "Input Range must be a two element vector [minInp maxInp]\n",
                           "The specified Input Range is not supported by I/O board.\n"))
        return;
    if (pcbus::count(S, kGain) != 1) return pcbus::setMessage(S, "HW Gain must be a scalar valued real number\n");
    if (gainCode(ssGetParamDouble(S, kGain)) < 0) return pcbus::setMessage(S, "%s", kGainUnsupported);
    int32_t n = 0;
    (void)(pcbus::checkChannels(S, kChannels, kMaxChannels, n) && pcbus::checkSampleTime(S, kSampleTime) &&
           pcbus::checkHardwareAccess(S, kHardwareAccess));
}

void mdlInitializeSizes(BlockRecord *S) {
    if (!pcbus::beginSizes(S, kNumParams, mdlCheckParameters)) return;
    pcbus::declareSourcePort(S, ssGetParamInt(S, kChannels));
    const double minInp = pcbus::element(S, kInputRange, kMinInp);
    const double maxInp = pcbus::element(S, kInputRange, kMaxInp);
    const double gain = ssGetParamDouble(S, kGain);
    const bool unipolar = minInp == 0 && maxInp > 0;
    const double offset = unipolar ? 0.0 : minInp / gain;
    const double resolution = (maxInp - minInp) / gain * kPerCount;
    pcbus::storeWork(S, Work{pcbus::readBaseAddress(S, kBaseAddress), offset, resolution});
}

void mdlSampleTimes(BlockRecord *S) { pcbus::setSampleTime(S, kSampleTime); }

int32_t channels(const BlockRecord *S) {
    return pcbus::activeChannels(S, kChannels, pcbus::outputWidth(S), kMaxChannels);
}

void mdlStartParameters(BlockRecord *S) {
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) return pcbus::printNote(S, kBlock, false);
    // The gain is read now; one changed since the check is refused before any access.
    const int code = gainCode(ssGetParamDouble(S, kGain));
    if (code < 0) return pcbus::setMessage(S, "%s", kGainUnsupported);
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    const int32_t n = channels(S);
    pcbus::writeRegister(work->baseAddress, pcbus::reg::kGain, static_cast<uint8_t>(code));
    // Scan from channel 0 (bits 3..0) to channel n - 1 (bits 7..4).
    pcbus::writeRegister(work->baseAddress, pcbus::reg::kScanRange,
                         static_cast<uint8_t>((static_cast<unsigned>(n - 1) << pcbus::reg::kScanLastShift) & kByte));
    pcbus::printNote(S, kBlock, true);
}

// One conversion of the channel the board's scan has reached: start, wait for the
// busy flag to clear, read low then high byte. False when it did not clear.
bool convert(const Work &work, unsigned &code) {
    pcbus::writeRegister(work.baseAddress, pcbus::reg::kAdcStart, kStartValue);
    int polls = 0;
    while (pcbus::readRegister(work.baseAddress, pcbus::reg::kStatus) & pcbus::reg::kBusy)
        if (++polls == kMaxBusyPolls) return false;
    const uint8_t low = pcbus::readRegister(work.baseAddress, pcbus::reg::kAdcLow);
    const uint8_t high = pcbus::readRegister(work.baseAddress, pcbus::reg::kAdcHigh);
    code = pcbus::reg::codeFromBytes(low, high);
    return true;
}

// A conversion that does not end stops the step: the channels after it keep the
// values they had.
void mdlComputeOutputs(BlockRecord *S, int32_t) {
    double *y = S->outputPorts ? S->outputPorts[0].signal : nullptr;
    const int32_t n = channels(S);
    if (pcbus::hardwareAccessOff(S, kHardwareAccess)) {
        for (int32_t i = 0; i < n; ++i) y[i] = 0.0;
        return;
    }
    const Work *work = pcbus::boardWork<Work>(S, kBlock);
    if (!work) return;
    for (int32_t i = 0; i < n; ++i) {
        unsigned code = 0;
        if (!convert(*work, code))
            return pcbus::setMessage(
                S, "%s: conversion of channel %d did not end: busy flag of port 0x%x still set after %d polls\n",
                kBlock, static_cast<int>(i),
                static_cast<unsigned>(pcbus::registerPort(work->baseAddress, pcbus::reg::kStatus)), kMaxBusyPolls);
        y[i] = code * work->resolution + work->offset;
    }
}

void mdlEndRun(BlockRecord *S) { pcbus::releaseWork(S); }

void mdlKGX(BlockRecord *S) {
    const Work *work = pcbus::requireWork<Work>(S, kBlock);
    if (!work) return;
    char base[pcbus::kBaseAddressBuffer];
    pcbus::readBaseAddressText(S, kBaseAddress, base);
    ssWriteKGXParamSettings(
        S, kNumSettings,
        static_cast<int32_t>(SSWRITE_VALUE_QSTR), "BaseAddress", static_cast<const void *>(base),
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "HardwareGain", ssGetParamDouble(S, kGain),
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "Resolution", work->resolution,
        static_cast<int32_t>(SSWRITE_VALUE_NUM), "Offset", work->offset);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("pbvi", {.mdlInitializeSizes = mdlInitializeSizes,
                            .mdlCheckParameters = mdlCheckParameters,
                            .mdlSampleTimes = mdlSampleTimes,
                            .mdlStartParameters = mdlStartParameters,
                            .mdlComputeOutputs = mdlComputeOutputs,
                            .mdlKGX = mdlKGX,
                            .mdlEndRun = mdlEndRun});
