// pbvo and pbvi on one simulated board wired in loopback (DAC channel 0 to ADC
// channel 0): a ramp written across the output range reads back within one count at
// every step, in the unipolar and the bipolar range.
#include <cmath>

#include "blocks/pcbus/tests/pcbus_testing.h"

using namespace pcbustest;

namespace {

TEST(PcbusLoopback, ARampWrittenByPbvoReadsBackThroughPbviWithinOneCount) {
    struct Range {
        double min, max;
    };
    for (Range r : {Range{0, 5}, Range{-10, 10}}) {
        SCOPED_TRACE("range [" + std::to_string(r.min) + " " + std::to_string(r.max) + "]");
        boardsim::BoardConfig config;
        config.wiring = boardsim::Wiring::loopback;
        config.adcMin = r.min;
        config.adcMax = r.max;
        config.dacMin[0] = r.min;
        config.dacMax[0] = r.max;
        boardsim::Board &board = freshBoard(config);
        board.setLogging(false);

        Block out("pbvo", {"0x300", P::Row({r.min, r.max}), r.min, r.min, 1, 0.001, 1});
        Block in("pbvi", {"0x300", P::Row({r.min, r.max}), 1, 1, 0.001, 1});
        ASSERT_EQ(out.h->error(), nullptr);
        ASSERT_EQ(in.h->error(), nullptr);
        ASSERT_EQ(out.flag(PLX_FLAG_START_PARAMETERS), "");
        ASSERT_EQ(in.flag(PLX_FLAG_START_PARAMETERS), "");
        printed();

        const double count = (r.max - r.min) / pcbus::reg::kCodeCounts;
        constexpr int kSteps = 400;
        for (int step = 0; step <= kSteps; ++step) {
            const double v = r.min + (r.max - r.min) * step / kSteps;
            out.in()[0] = v;
            ASSERT_EQ(out.flag(PLX_FLAG_OUTPUTS), "");
            ASSERT_EQ(in.flag(PLX_FLAG_OUTPUTS), "");
            const double y = in.out()[0];
            EXPECT_LE(std::fabs(y - v), count) << "step " << step << ": wrote " << v << ", read " << y;
            const double readCode = (y - r.min) / count;
            EXPECT_LE(std::fabs(readCode - board.dacCode(0)), 1.0) << "step " << step;
        }
        EXPECT_EQ(out.flag(PLX_FLAG_END_RUN), "");
        EXPECT_EQ(in.flag(PLX_FLAG_END_RUN), "");
    }
}

}  // namespace
