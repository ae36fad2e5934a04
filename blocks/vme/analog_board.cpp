// The analog board blocks' shared rules. Their parameter errors at set-up go through
// plxErrMsgTxt, which does not return: nothing here holds anything needing release.
#include "blocks/vme/analog_board.h"

#include <algorithm>

namespace vme {

// A const pointer at namespace scope has internal linkage by default; the extern declaration in
// the included header is what makes it visible to the other blocks.
const char *const kFiveArgumentsExpected =
    "Wrong number of input arguments passed.\nFive arguments are expected.\n";

namespace {
constexpr int32_t kOneSampleTime = 1;
}

void requireParamCount(const BlockRecord *S, int32_t expected, const char *message) {
    if (S->numParamsGiven.value != expected) plxErrMsgTxt(message);
}

int32_t requireChannels(const BlockRecord *S, int index, int32_t low, int32_t high,
                        const char *message) {
    // Truncation comes before the range test: with limits 1 and 4, a value of 4.9 passes as 4 and
    // 0.9 is refused as 0.
    int32_t channels = ssGetParamInt(S, index);
    if (channels < low || channels > high) plxErrMsgTxt(message);
    return channels;
}

void declareAnalogSizes(BlockRecord *S, const AnalogSizes &sizes) {
    S->sizes.numSFcnParams.value = sizes.numSFcnParams;
    S->sizes.numContStates.value = 0;
    S->sizes.numDiscStates.value = 0;
    S->sizes.numInputs.value = sizes.numInputs;
    S->sizes.numOutputs.value = sizes.numOutputs;
    S->sizes.directFeedthrough.value = sizes.directFeedthrough;
    S->sizes.numSampleTimes.value = kOneSampleTime;
}

void copyChannels(double *y, const double *u, const BlockRecord *S, int32_t count) {
    if (!y || !u) return;
    // The smallest of the three bounds wins: count 4 with 9 inputs and 0 outputs copies nothing. A
    // negative count also gives no iterations.
    int32_t n = std::min({count, S->sizes.numInputs.value, S->sizes.numOutputs.value});
    for (int32_t i = 0; i < n; ++i) y[i] = u[i];
}

}  // namespace vme
