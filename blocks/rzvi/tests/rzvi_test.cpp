// rzvi through its real plug-in: its one check, the sizes, the sample time and the
// four ground outputs.
#include <gtest/gtest.h>

#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

// Each case meets the check twice, first inside set-up and then through flag 112, and both must
// give the same message.
TEST(Rzvi, TheSampleTimeMustBeScalar) {
    struct Case {
        Params params;
        const char *error;
    };
    // A one-character text counts as one element and passes. The empty array has 0 elements and
    // the row has 2, so both fail the test for exactly 1.
    const Case cases[] = {
        {{0.01}, nullptr},
        {{"x"}, nullptr},  // one element; the value itself is not validated
        {{P::Empty()}, "The sample time must be scalar"},
        {{P::Row({0.01, 0})}, "The sample time must be scalar"},
    };
    for (const Case &c : cases) {
        Block blk("rzvi", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
        // EXPECT_STREQ treats two null pointers as equal, so an accepted case asserts that no
        // message was set.
        EXPECT_STREQ(blk.h->error(), c.error) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumSFcnParams], 1);
        // A rejected parameter ends set-up before the module sizes are declared, so the output
        // count keeps its mark.
        EXPECT_EQ(blk.sizes()[kNumOutputs], c.error ? kUntouched : 4) << describe(c.params);
        // Clearing set-up's message makes the next result come from flag 112 alone.
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "");
    }
}

TEST(Rzvi, DeclaresFourOutputs) {
    Block blk("rzvi", {0.01}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok);
    std::vector<double> z = blk.sizes();
    // Since the sizes were marked beforehand, an expected 0 means the block wrote that 0.
    const std::pair<int, int> expected[] = {
        {kNumSFcnParams, 1}, {kNumContStates, 0}, {kNumDiscStates, 0}, {kNumInputs, 0},
        {kNumOutputs, 4},    {kDirectFeedthrough, 0}, {kNumSampleTimes, 1}, {kNumIWork, 0},
        {kNumRWork, 0},      {kNumPWork, 0},      {kSizeField20, 0},   {kSizeField22, 0},
        {kOptions, 2}};
    for (auto [index, value] : expected) EXPECT_EQ(z[index], value) << "size field " << index;
}

TEST(Rzvi, AWrongCountDeclaresOnlyTheParameterCount) {
    Block blk("rzvi", {0.01, 2}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.h->error(), nullptr);
    // The block declares its own count of 1, not the 2 parameters it was given.
    EXPECT_EQ(blk.sizes()[kNumSFcnParams], 1);
    EXPECT_EQ(blk.sizes()[kNumOutputs], kUntouched);
}

TEST(Rzvi, ACheckOfAWrongCountLooksOnlyAtTheSampleTime) {
    struct Case {
        Params params;
        const char *error;  // null: no message
    };
    const Case cases[] = {
        {{}, nullptr},
        {{0.01, 2}, nullptr},
        {{P::Empty(), 2}, "The sample time must be scalar"},
    };
    for (const Case &c : cases) {
        Block blk("rzvi", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        // Set-up skips the check when the count is wrong, even for the empty sample time, so any
        // message below comes from flag 112.
        EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "") << describe(c.params);
    }
}

TEST(Rzvi, SampleTimeAndGroundedOutputs) {
    Block blk("rzvi", {0.02});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.02);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
    // Four distinct nonzero values show that every output is overwritten.
    blk.h->outputs() = {-1, -2, -3, -4};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.h->outputs(), std::vector<double>(4, 0.0));
}

}  // namespace
