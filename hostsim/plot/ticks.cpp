#include "hostsim/plot/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hostsim::plot {

namespace {

// Largest magnitude a scale reaches: keeps every span and step finite.
constexpr double kLimit = 1e300;
// A span narrower than this fraction of its magnitude is below a double's
// resolution, give or take a few digits: it is drawn as a flat line.
constexpr double kFlatFraction = 1e-12;
// Below this a span is flat whatever its magnitude, so that steps stay normal numbers.
constexpr double kSmallestSpan = 1e-200;
// Tolerance, in steps, for a range end that is a multiple of the step up to rounding.
constexpr double kEndTolerance = 1e-9;
// Beyond these, labels may take exponent form.
constexpr int kMaxFixedDecimals = 5;
constexpr double kMaxFixedValue = 1e6;

constexpr int kMantissas[] = {1, 2, 5};

// k * mantissa * 10^exponent, rounded once: dividing by an exact power of ten keeps
// 0.3 as 0.3, where multiplying by 0.1 would give 0.30000000000000004.
double tickValue(double k, int mantissa, int exponent) {
    const double v = exponent >= 0 ? k * mantissa * std::pow(10.0, exponent)
                                   : k * mantissa / std::pow(10.0, -exponent);
    return v == 0 ? 0.0 : v;  // no "-0"
}

std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    // A value that rounds to zero prints as zero, not "-0.0".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::size_t longest(const std::vector<std::string> &labels) {
    std::size_t n = 0;
    for (const std::string &l : labels) n = std::max(n, l.size());
    return n;
}

}  // namespace

Range viewRange(double lo, double hi, double margin) {
    lo = std::clamp(lo, -kLimit, kLimit);
    hi = std::clamp(hi, -kLimit, kLimit);
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    const double span = hi - lo;
    if (span <= magnitude * kFlatFraction || span < kSmallestSpan) {
        const double mid = lo / 2 + hi / 2;
        const double half = mid == 0 ? 1.0 : std::fabs(mid) / 10;
        return {mid - half, mid + half};
    }
    return {lo - margin * span, hi + margin * span};
}

Ticks chooseTicks(double lo, double hi, int maxTicks) {
    if (!(hi - lo > 0) || !std::isfinite(hi - lo)) return {};
    maxTicks = std::max(maxTicks, 1);
    // Start one decade below the step that would give maxTicks ticks, then widen.
    int exponent = static_cast<int>(std::floor(std::log10((hi - lo) / maxTicks))) - 1;
    for (;; ++exponent) {
        for (int mantissa : kMantissas) {
            const double step = tickValue(1, mantissa, exponent);
            const double first = std::ceil(lo / step - kEndTolerance);
            const double last = std::floor(hi / step + kEndTolerance);
            if (last - first + 1 > maxTicks) continue;
            Ticks ticks{step, mantissa, exponent, {}};
            for (double k = first; k <= last; ++k) ticks.values.push_back(tickValue(k, mantissa, exponent));
            return ticks;
        }
    }
}

std::vector<std::string> tickLabels(const Ticks &ticks) {
    double largest = 0;
    for (double v : ticks.values) largest = std::max(largest, std::fabs(v));
    const int decimals = std::max(0, -ticks.exponent);
    std::vector<std::string> fixedLabels;
    for (double v : ticks.values) fixedLabels.push_back(fixed(v, decimals));
    if (decimals <= kMaxFixedDecimals && largest < kMaxFixedValue) return fixedLabels;

    // Every label shares the exponent of the largest, so they read as one scale.
    const int power = largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    const int mantissaDecimals = std::max(0, power - ticks.exponent);
    std::vector<std::string> exponentLabels;
    for (double v : ticks.values) {
        const double scaled = power >= 0 ? v / std::pow(10.0, power) : v * std::pow(10.0, -power);
        exponentLabels.push_back(v == 0 ? "0" : fixed(scaled, mantissaDecimals) + "e" + std::to_string(power));
    }
    return longest(exponentLabels) < longest(fixedLabels) ? exponentLabels : fixedLabels;
}

}  // namespace hostsim::plot
