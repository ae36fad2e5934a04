// tlvo through its real plug-in: the count check at set-up (and no channel check),
// the sizes it declares, its sample time, and the BoardWork record it makes at the
// start of each run and releases at its end.
#include <gtest/gtest.h>

#include "blocks/vme/board_work.h"
#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

// Each test builds a fresh Block, whose set-up has already run when the constructor returns, then
// drives callbacks by flag and reads the results from the simulator's record. The run tests follow
// the order start, outputs, end, because the work record exists only between start and end. This
// helper reads pwork entry 0 directly, not through vme::boardWork, so it shows what the entry
// holds even when that is null.
const vme::BoardWork *work(Block &blk) {
    return static_cast<const vme::BoardWork *>(blk.S()->pwork[vme::kPWorkBoardWork]);
}

TEST(Tlvo, SetUpChecksOnlyTheCount) {
    struct Case {
        Params params;
        bool ok;
        int32_t inputs;
    };
    // The count goes through ssGetParamInt, so 4.7 declares 4 inputs. Three or five parameters
    // both fail, since the match must be exact.
    const Case cases[] = {
        {{"0x2000", 5, 2, 0.001}, true, 2},
        {{"0x2000", 5, 9, 0.001}, true, 9},   // beyond the board: accepted
        {{"0x2000", 5, 0, 0.001}, true, 0},
        {{"0x2000", 5, 4.7, 0.001}, true, 4},
        {{"0x2000", 5, 2}, false, 0},
        {{"0x2000", 5, 2, 0.001, 0}, false, 0},
    };
    for (const Case &c : cases) {
        Block blk("tlvo", c.params, {.markSizes = true});
        if (!c.ok) {
            EXPECT_FALSE(blk.setup.ok) << describe(c.params);
            EXPECT_EQ(blk.setup.error,
                      "Wrong number of input arguments passed.\nFour arguments are expected.\n");
            // requireParamCount ends the call before any size is declared, so the mark put there
            // beforehand must survive.
            EXPECT_EQ(blk.S()->sizes.numPWork.value, kUntouched);
        } else {
            ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
            EXPECT_EQ(blk.sizes()[kNumInputs], c.inputs) << describe(c.params);
        }
    }
}

TEST(Tlvo, DeclaresItsSizesAndLeavesTheRestAlone) {
    Block blk("tlvo", {"0x2000", 5, 3, 0.001}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    std::vector<double> z = blk.sizes();
    EXPECT_EQ(z[kNumSFcnParams], 4);
    EXPECT_EQ(z[kNumContStates], 0);
    EXPECT_EQ(z[kNumDiscStates], 0);
    EXPECT_EQ(z[kNumInputs], 3);
    EXPECT_EQ(z[kNumOutputs], 0);
    EXPECT_EQ(z[kDirectFeedthrough], 1);
    EXPECT_EQ(z[kNumSampleTimes], 1);
    // The block sets this one itself, after declareAnalogSizes; without it there would be no entry
    // to hold the work record.
    EXPECT_EQ(z[kNumPWork], 1);
    for (int i : {kNumIWork, kNumRWork, kSizeField20, kSizeField22, kOptions})
        EXPECT_EQ(z[i], kUntouched) << "size field " << i;
}

TEST(Tlvo, SampleTimeIsTheFourthParameter) {
    Block blk("tlvo", {"0x2000", 5, 3, 0.5});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.5);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
}

TEST(Tlvo, StartOfARunMakesTheWorkRecord) {
    struct Case {
        Params params;
        double scale;
        int32_t channels;
    };
    // Only a range of exactly 5 selects 409.6; 2.5, 10 and 5.0001 all fall to 204.8. An address
    // text without a hexadecimal digit reads as 0 and does not stop the start.
    const Case cases[] = {
        {{"0x2000", 5, 2, 0.001}, 409.6, 2},
        {{"0x2000", 2.5, 2, 0.001}, 204.8, 2},
        {{"0x2000", 10, 4, 0.001}, 204.8, 4},
        {{"0x2000", 5.0001, 1, 0.001}, 204.8, 1},  // compared exactly
        {{"0x2000", 5, 9, 0.001}, 409.6, 4},       // the record keeps at most 4
        {{"0x2000", 5, 0, 0.001}, 409.6, 0},
        {{"not an address", 5, 3, 0.001}, 409.6, 3},
    };
    for (const Case &c : cases) {
        Block blk("tlvo", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        // Null before the start, so the record found below must come from the start callback.
        EXPECT_EQ(work(blk), nullptr);
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << describe(c.params);
        const vme::BoardWork *w = work(blk);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->scale, c.scale) << describe(c.params);
        EXPECT_EQ(w->channelCount, c.channels) << describe(c.params);
        // Even "0x2000", which parses to 8192, leaves 0 here: the start reads the address and
        // discards it.
        EXPECT_EQ(w->boardAddress, 0);  // this board keeps no address
        EXPECT_EQ(w->auxSetting, 0);
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    }
}

TEST(Tlvo, EachRunHasAFreshRecordReleasedAtItsEnd) {
    Block blk("tlvo", {"0x2000", 5, 9, 0.001});
    ASSERT_TRUE(blk.setup.ok);
    // The width follows the dialog's 9, while the record below stops at 4.
    ASSERT_EQ(blk.h->inputs().size(), 9u);
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
        auto *w = static_cast<vme::BoardWork *>(blk.S()->pwork[vme::kPWorkBoardWork]);
        ASSERT_NE(w, nullptr) << "run " << run;
        EXPECT_EQ(w->channelCount, 4) << "run " << run;
        EXPECT_EQ(w->scale, 409.6) << "run " << run;
        // Release finds the record by its address, so altered contents do not hinder it; the next
        // pass must see 4 again.
        w->channelCount = -99;  // what the run leaves behind is not carried over
        blk.h->inputs().assign(9, 2.5);
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(blk.h->inputs(), std::vector<double>(9, 2.5));
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
        EXPECT_EQ(blk.S()->pwork[vme::kPWorkBoardWork], nullptr) << "run " << run;
    }
    // An end without a start, and a start twice in a row, are handled as well.
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
    // The second start releases the first record before making its own, so the single end below is
    // enough.
    EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
    EXPECT_NE(blk.S()->pwork[vme::kPWorkBoardWork], nullptr);
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(blk.S()->pwork[vme::kPWorkBoardWork], nullptr);
}

}  // namespace
