// Axis scales: the range shown for a span of data, the round ticks in it, and their labels.
#include <gtest/gtest.h>

#include <cmath>

#include "hostsim/plot/ticks.h"

namespace {

using hostsim::plot::chooseTicks;
using hostsim::plot::Range;
using hostsim::plot::tickLabels;
using hostsim::plot::viewRange;

// With nine ticks allowed over 0 to 2, step 0.2 would give eleven, so 0.5 with five is taken; a
// budget of eleven lets 0.2 through.
TEST(Ticks, SmallestRoundStepWithinTheTickBudget) {
    struct Case {
        double lo, hi;
        int maxTicks;
        std::vector<double> values;
    };
    // Ticks are multiples of the step, not offsets from the low end: -7.3 to 12.9 at step 5 gives
    // -5 to 10. In the last row step 0.1 would hit both 2.5 and 2.6, so 0.2 is used and leaves
    // just 2.6.
    const Case cases[] = {
        {0, 2, 9, {0, 0.5, 1, 1.5, 2}},
        {0, 2, 11, {0, 0.2, 0.4, 0.6, 0.8, 1, 1.2, 1.4, 1.6, 1.8, 2}},
        {-0.25, 5.25, 7, {0, 1, 2, 3, 4, 5}},
        {0, 10, 9, {0, 2, 4, 6, 8, 10}},
        {0, 1, 6, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {0.3, 0.7, 5, {0.3, 0.4, 0.5, 0.6, 0.7}},
        {-1, 1, 7, {-1, -0.5, 0, 0.5, 1}},
        {-7.3, 12.9, 7, {-5, 0, 5, 10}},
        {4.5, 5.5, 7, {4.6, 4.8, 5, 5.2, 5.4}},
        {0, 0.001, 6, {0, 0.0002, 0.0004, 0.0006, 0.0008, 0.001}},
        {1e-7, 9e-7, 5, {2e-7, 4e-7, 6e-7, 8e-7}},
        {1000.1, 1000.9, 5, {1000.2, 1000.4, 1000.6, 1000.8}},
        {-3e6, 4.5e6, 7, {-2e6, 0, 2e6, 4e6}},
        {0, 100000, 9, {0, 20000, 40000, 60000, 80000, 100000}},
        {2.5, 2.6, 1, {2.6}},
    };
    for (const Case &c : cases) {
        const auto ticks = chooseTicks(c.lo, c.hi, c.maxTicks);
        // A wrong count has to end the test here, because the loop below indexes ticks.values by
        // the expected size.
        ASSERT_EQ(ticks.values.size(), c.values.size()) << c.lo << " to " << c.hi;
        for (std::size_t k = 0; k < c.values.size(); ++k)
            EXPECT_DOUBLE_EQ(ticks.values[k], c.values[k]) << c.lo << " to " << c.hi << ", tick " << k;
        EXPECT_TRUE(ticks.mantissa == 1 || ticks.mantissa == 2 || ticks.mantissa == 5);
        EXPECT_DOUBLE_EQ(ticks.step, ticks.mantissa * std::pow(10.0, ticks.exponent));
    }
}

TEST(Ticks, AtLeastTwoTicksOnAnySpanWithSixAllowed) {
    for (double lo : {-1e5, -3.7, 0.0, 0.0123, 42.0})
        for (double span : {1e-6, 0.037, 0.99, 1.0, 1.01, 2.49, 2.51, 7.0, 333.0, 1e9}) {
            const auto ticks = chooseTicks(lo, lo + span, 6);
            // Neighbouring steps differ by a factor of at most 2.5. If the next smaller step gave
            // seven ticks or more, the span holds about six of those steps, so at least 2.4 of the
            // chosen one, and that is room for two ticks.
            EXPECT_GE(ticks.values.size(), 2u) << lo << " + " << span;
            EXPECT_LE(ticks.values.size(), 6u) << lo << " + " << span;
            for (double v : ticks.values) {
                // chooseTicks accepts a tick up to 1e-9 of a step outside the range; the step is
                // shorter than the span, so this slack covers it.
                EXPECT_GE(v, lo - span * 1e-9);
                EXPECT_LE(v, lo + span * (1 + 1e-9));
            }
        }
}

TEST(Ticks, NoTicksWithoutASpan) {
    EXPECT_TRUE(chooseTicks(1, 1, 6).values.empty());
    EXPECT_TRUE(chooseTicks(2, 1, 6).values.empty());
    // An infinite span is greater than zero, so it takes the separate finiteness check to stop it.
    EXPECT_TRUE(chooseTicks(0, INFINITY, 6).values.empty());
    // NaN fails every ordered comparison, which is why the guard negates "greater than zero".
    EXPECT_TRUE(chooseTicks(NAN, 1, 6).values.empty());
}

TEST(Ticks, LabelsCarryTheDecimalsOfTheStep) {
    struct Case {
        double lo, hi;
        int maxTicks;
        std::vector<std::string> labels;
    };
    // For 0 to 1.5e-6 the step 5e-7 needs seven decimals, above the limit of five, so exponent
    // form is tried: power -6, one decimal, "0.5e-6". The 1234567 row also tries it, but
    // "1.23456700005e6" is longer than "1234567.00005", so fixed form stays.
    const Case cases[] = {
        {0, 2, 9, {"0.0", "0.5", "1.0", "1.5", "2.0"}},
        {0, 10, 9, {"0", "2", "4", "6", "8", "10"}},
        {-1, 1, 7, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
        {-0.3, 0.3, 7, {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"}},
        {0, 0.001, 6, {"0.0000", "0.0002", "0.0004", "0.0006", "0.0008", "0.0010"}},
        {1000.1, 1000.9, 5, {"1000.2", "1000.4", "1000.6", "1000.8"}},
        {1e-7, 9e-7, 5, {"2e-7", "4e-7", "6e-7", "8e-7"}},
        {-2e-6, 2e-6, 5, {"-2e-6", "-1e-6", "0", "1e-6", "2e-6"}},
        {0, 1.5e-6, 4, {"0", "0.5e-6", "1.0e-6", "1.5e-6"}},
        {-3e6, 4.5e6, 7, {"-2e6", "0", "2e6", "4e6"}},
        {1234567.0, 1234567.0001, 3, {"1234567.00000", "1234567.00005", "1234567.00010"}},
        {1.0000001, 1.0000003, 3, {"1.0000001", "1.0000002", "1.0000003"}},
        {0, 100000, 9, {"0", "20000", "40000", "60000", "80000", "100000"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tickLabels(chooseTicks(c.lo, c.hi, c.maxTicks)), c.labels) << c.lo << " to " << c.hi;
}

TEST(Ticks, ViewRangeWidensDataAndCentresAFlatLine) {
    struct Case {
        double lo, hi, margin;
        Range expected;
    };
    // A flat line is widened by a tenth of its magnitude on each side, or by 1 at zero, and the
    // margin is ignored. The 1e6 row stays a real span because 1e-4 exceeds 1e6 * 1e-12.
    const Case cases[] = {
        {0, 5, 0.05, {-0.25, 5.25}},
        {0, 2, 0, {0, 2}},
        {-1, 3, 0.1, {-1.4, 3.4}},
        {5, 5, 0.05, {4.5, 5.5}},
        {-20, -20, 0.05, {-22, -18}},
        {0, 0, 0.05, {-1, 1}},
        {1e-9, 1e-9, 0.05, {0.9e-9, 1.1e-9}},
        {5, 5 + 1e-12, 0.05, {4.5, 5.5}},   // below a double's resolution: flat
        {1e6, 1e6 + 1e-4, 0, {1e6, 1e6 + 1e-4}},
        {-1e308, 1e308, 0, {-1e300, 1e300}},
    };
    for (const Case &c : cases) {
        const Range r = viewRange(c.lo, c.hi, c.margin);
        // The tolerance scales with the expected end, so an expected 0 must match exactly.
        EXPECT_NEAR(r.lo, c.expected.lo, std::fabs(c.expected.lo) * 1e-12) << c.lo << " to " << c.hi;
        EXPECT_NEAR(r.hi, c.expected.hi, std::fabs(c.expected.hi) * 1e-12) << c.lo << " to " << c.hi;
    }
}

}  // namespace
