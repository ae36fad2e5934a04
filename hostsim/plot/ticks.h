// The scale of a plot axis: the range it shows for the data it carries, ticks at
// round values (steps of 1, 2 or 5 times a power of ten, as an engineer reads a
// scale) and their labels, written with as many decimals as the step needs.
#pragma once

#include <string>
#include <vector>

namespace hostsim::plot {

struct Range {
    double lo = 0, hi = 1;
};

// The range an axis shows for data from lo to hi (finite, lo <= hi): widened by
// margin times the span on each side. A flat span (or one below a double's
// resolution at its magnitude) is centred in a range of a tenth of its value on each
// side, or -1 to 1 around zero. Values are limited to +-1e300 so spans stay finite.
Range viewRange(double lo, double hi, double margin);

struct Ticks {
    double step = 0;              // mantissa * 10^exponent
    int mantissa = 1;             // 1, 2 or 5
    int exponent = 0;
    std::vector<double> values;   // ascending, each a multiple of step within [lo, hi]
};

// The ticks of the smallest round step that puts at most maxTicks (>= 1) ticks in
// [lo, hi] (finite, lo < hi; otherwise none). With maxTicks >= 6 there are always
// at least two.
Ticks chooseTicks(double lo, double hi, int maxTicks);

// One label per tick, all with the decimals of the step ("0.0", "0.5", "1.0"). Where
// that would take more than five decimals or the values reach a million, the
// shorter of that and an exponent form ("1.5e-6", "2e6", with zero as "0").
std::vector<std::string> tickLabels(const Ticks &ticks);

}  // namespace hostsim::plot
