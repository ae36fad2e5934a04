// Parameter access, the shared checks and the message buffer of a PC-bus plug-in.
#include "blocks/pcbus/checks.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace pcbus {

namespace {

// Reads a block's dialog parameters and tests them against the rules the blocks share. A failed
// check reports through setMessage, which formats into this one static buffer, so a later message
// replaces the text of an earlier one, whichever instance set it. The checks look at parameters
// through count, element and the framework's accessors, and checkChannels also hands back the
// channel count that a per-channel check can take as its n.
char messageBuffer[kMessageBuffer];  // one per plug-in: this library is linked into each

constexpr int32_t kMinChannels = 1;
constexpr int kRangeMin = 0, kRangeMax = 1;
constexpr std::size_t kRangeElements = 2;

}  // namespace

void setMessage(BlockRecord *S, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(messageBuffer, sizeof messageBuffer, format, args);
    va_end(args);
    // The error status points at the text after this call returns, which is why the buffer is
    // static and not local.
    ssSetErrorStatus(S, messageBuffer);
}

std::size_t count(const BlockRecord *S, int index) { return hxGetNumberOfElements(ssGetSFcnParam(S, index)); }

const void *values(const BlockRecord *S, int index) { return hxGetPr(ssGetSFcnParam(S, index)); }

int32_t count32(const BlockRecord *S, int index) { return static_cast<int32_t>(count(S, index)); }

double element(const BlockRecord *S, int index, std::size_t i) {
    const hxArray *param = ssGetSFcnParam(S, index);
    // The index is compared with the count before the data pointer is fetched, and a null pointer
    // also ends in NaN. NaN fails every ordered comparison, so checkRange refuses it.
    const double *pr = i < hxGetNumberOfElements(param) ? hxGetPr(param) : nullptr;
    return pr ? pr[i] : std::numeric_limits<double>::quiet_NaN();
}

bool channelValue(const BlockRecord *S, int index, int32_t i, double &value) {
    const std::size_t n = count(S, index);
    // A single element serves every channel, so i is not tested when n is 1. With 4 elements, i =
    // 4 is refused; an empty parameter refuses every i. On false, value is left as it was.
    if (n != 1 && static_cast<std::size_t>(i) >= n) return false;
    value = element(S, index, n == 1 ? 0 : static_cast<std::size_t>(i));
    return true;
}

// More parameters than needed pass here, whereas beginSizes insists on the exact count.
bool haveParams(const BlockRecord *S, int32_t numParams) {
    return S->params && S->numParamsGiven.value >= numParams;
}

bool checkBaseAddress(BlockRecord *S, int index) {
    if (hxIsChar(ssGetSFcnParam(S, index))) return true;
    setMessage(S, "Base address parameter must be a string.\n");
    return false;
}

bool checkRange(BlockRecord *S, int index, const char *shapeMessage, const char *unsupportedMessage) {
    if (count(S, index) != kRangeElements) {
        // The text goes through "%s" so that a percent sign in it is not taken as a conversion.
        setMessage(S, "%s", shapeMessage);
        return false;
    }
    // [0 5] passes because min is 0, and [-5 5] because the sum is 0. [-5 10] sums to 5 and [0 0]
    // has no positive max, so both are refused.
    const double min = element(S, index, kRangeMin), max = element(S, index, kRangeMax);
    // min == 0 holds for both signed zeros.
    if (max > 0 && (min == 0 || min + max == 0)) return true;
    setMessage(S, "%s", unsupportedMessage);
    return false;
}

bool checkChannels(BlockRecord *S, int index, int32_t maxChannels, int32_t &n) {
    if (count(S, index) != 1) {
        setMessage(S, "Number of channels parameter must be a scalar.\n");
        return false;
    }
    // n is stored before its range is tested, so after a refusal it can hold an out-of-range
    // value. 4.9 is cut to 4 and passes a maximum of 4; 0.5 becomes 0 and fails.
    n = ssGetParamInt(S, index);
    if (n >= kMinChannels && n <= maxChannels) return true;
    setMessage(S, "The number of channels must be between 1 and %d\n", static_cast<int>(maxChannels));
    return false;
}

bool checkScalarOrPerChannel(BlockRecord *S, int index, int32_t n, const char *message) {
    const std::size_t c = count(S, index);
    if (c == 1 || c == static_cast<std::size_t>(n)) return true;
    // Here message is itself the format, so it must take exactly one int.
    setMessage(S, message, static_cast<int>(n));
    return false;
}

bool checkSampleTime(BlockRecord *S, int index) {
    if (count(S, index) == 1) return true;
    setMessage(S, "Sample Time must be a positive scalar.\n");
    return false;
}

bool checkHardwareAccess(BlockRecord *S, int index) {
    const int32_t value = ssGetParamInt(S, index);
    if (value == kSwitchOff || value == kSwitchOn) return true;
    setMessage(S, "Hardware access parameter is %d, expecting 0 or 1.\n", static_cast<int>(value));
    return false;
}

}  // namespace pcbus
