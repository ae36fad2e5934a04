// tlvi through its real plug-in: the count check at set-up (and no channel check),
// the sizes it declares, its sample time, and the BoardWork record it makes at the
// start of each run and releases at its end.
#include <gtest/gtest.h>

#include "blocks/vme/board_work.h"
#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

// Reads the pointer entry afresh on each call, so it gives null once the end of a run has released
// the record. The cast relies on that entry holding nothing but a BoardWork.
const vme::BoardWork *work(Block &blk) {
    return static_cast<const vme::BoardWork *>(blk.S()->pwork[vme::kPWorkBoardWork]);
}

TEST(Tlvi, SetUpChecksOnlyTheCount) {
    struct Case {
        Params params;
        bool ok;
        int32_t outputs;
    };
    // A count of 16.5 truncates to 16, while 20 is declared in full because the limit of 16
    // applies to the work record and not to the outputs.
    const Case cases[] = {
        {{"0x4000", 2, 4, 1, 0.001}, true, 4},
        {{"0x4000", 2, 20, 1, 0.001}, true, 20},  // beyond the board: accepted
        {{"0x4000", 2, 16.5, 1, 0.001}, true, 16},
        {{"0x4000", 2, 4, 1}, false, 0},
        {{"0x4000", 2, 4, 1, 0.001, 7}, false, 0},
    };
    for (const Case &c : cases) {
        Block blk("tlvi", c.params, {.markSizes = true});
        if (!c.ok) {
            // A wrong count makes set-up itself fail here, with the block's own message.
            EXPECT_FALSE(blk.setup.ok) << describe(c.params);
            EXPECT_EQ(blk.setup.error,
                      "Wrong number of input arguments passed.\nFive arguments are expected.\n");
            // The count is tested before any size is declared, so the mark is still in place.
            EXPECT_EQ(blk.S()->sizes.numOutputs.value, kUntouched);
        } else {
            ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
            EXPECT_EQ(blk.sizes()[kNumOutputs], c.outputs) << describe(c.params);
        }
    }
}

TEST(Tlvi, DeclaresItsSizesAndLeavesTheRestAlone) {
    Block blk("tlvi", {"0x4000", 2, 6, 1, 0.001}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    std::vector<double> z = blk.sizes();
    EXPECT_EQ(z[kNumSFcnParams], 5);
    EXPECT_EQ(z[kNumContStates], 0);
    EXPECT_EQ(z[kNumDiscStates], 0);
    EXPECT_EQ(z[kNumInputs], 0);
    EXPECT_EQ(z[kNumOutputs], 6);
    EXPECT_EQ(z[kDirectFeedthrough], 0);
    EXPECT_EQ(z[kNumSampleTimes], 1);
    // This one pointer entry carries the BoardWork record from the start of a run to its end.
    EXPECT_EQ(z[kNumPWork], 1);
    // The block never assigns these fields, so the marks must survive set-up.
    for (int i : {kNumIWork, kNumRWork, kSizeField20, kSizeField22, kOptions})
        EXPECT_EQ(z[i], kUntouched) << "size field " << i;
}

TEST(Tlvi, SampleTimeIsTheFifthParameter) {
    Block blk("tlvi", {"0x4000", 2, 6, 1, 0.0625});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.0625);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
}

TEST(Tlvi, StartOfARunMakesTheWorkRecord) {
    struct Case {
        Params params;
        double scale;
        int32_t channels, aux;
    };
    // The scale is the truncated gain times 0.0048828125: 2.9 becomes 2 and gives 0.009765625, and
    // -4 gives -0.01953125. The auxiliary setting also truncates toward zero, so 7.8 becomes 7 and
    // -3.2 becomes -3. Zero and negative gains are accepted.
    const Case cases[] = {
        {{"0x4000", 2, 4, 1, 0.001}, 0.009765625, 4, 1},
        {{"0x4000", 2.9, 4, 1, 0.001}, 0.009765625, 4, 1},  // truncated to 2
        {{"0x4000", 1, 16, 0, 0.001}, 0.0048828125, 16, 0},
        {{"0x4000", 0, 20, 7.8, 0.001}, 0.0, 16, 7},        // the record keeps at most 16
        {{"0x4000", -4, 3, -3.2, 0.001}, -0.01953125, 3, -3},
        {{"0x80000000", 8, 3, 2, 0.001}, 0.0390625, 3, 2},   // the address is not kept
    };
    for (const Case &c : cases) {
        Block blk("tlvi", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << describe(c.params);
        // The record exists only after flag INITIALIZE_CONDITIONS, and this pointer must not be
        // followed once END_RUN has released it.
        const vme::BoardWork *w = work(blk);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->boardAddress, 0) << describe(c.params);
        EXPECT_EQ(w->scale, c.scale) << describe(c.params);
        EXPECT_EQ(w->channelCount, c.channels) << describe(c.params);
        EXPECT_EQ(w->auxSetting, c.aux) << describe(c.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
        // The entry must be null again, so that nothing reaches the released record through it.
        EXPECT_EQ(work(blk), nullptr);
    }
}

TEST(Tlvi, EachRunHasAFreshRecordAndTheOutputsKeepTheirValues) {
    // Twenty channels give 20 outputs but a record limited to 16, so the two counts differ
    // throughout this test.
    Block blk("tlvi", {"0x4000", 2, 20, 5, 0.001});
    ASSERT_TRUE(blk.setup.ok);
    ASSERT_EQ(blk.h->outputs().size(), 20u);
    // The second pass starts a new run on the same block, whose record must be filled from the
    // parameters again.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
        auto *w = static_cast<vme::BoardWork *>(blk.S()->pwork[vme::kPWorkBoardWork]);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->channelCount, 16) << "run " << run;
        // On the second pass this would see 1234 instead of 5 if the first run's record were
        // reused.
        EXPECT_EQ(w->auxSetting, 5) << "run " << run;
        w->auxSetting = 1234;  // not carried over into the next run
        // All 20 outputs are filled, so the check covers the four beyond the record's 16 channels
        // as well.
        blk.h->outputs().assign(20, -6.5);
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(blk.h->outputs(), std::vector<double>(20, -6.5));
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
        EXPECT_EQ(work(blk), nullptr);
    }
}

}  // namespace
