// kqvi through its real plug-in: parameter checks at set-up, the sizes it declares,
// its sample time, the iwork words of a run (base address, range code from the
// range selector, channel count), and outputs left as the simulator holds them.
#include <gtest/gtest.h>

#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

// The tests compare the whole text, including the line break in the middle, so any change to the
// block's message has to be repeated here.
const char *const kCountMessage =
    "Wrong number of input arguments passed.\nFive arguments are expected.\n";
const char *const kChannelMessage = "Number of input channels must be between 1 and 16\n";

// Each row expects either acceptance with a given output count or one exact error text. The last
// row has six parameters as well as 99 channels, so both checks would fail; getting the count
// message shows that requireParamCount acts first.
TEST(Kqvi, SetUpChecksTheCountFirstThenTheChannels) {
    struct Case {
        Params params;
        const char *error;  // null: accepted
        int32_t outputs;
    };
    // The channel value is truncated before the range check: 16.9 becomes 16 and passes, while 0.9
    // becomes 0 and is refused.
    const Case cases[] = {
        {{"0x3000", 2, 0, 16, 0.001}, nullptr, 16},
        {{"0x3000", 2, 0, 16.9, 0.001}, nullptr, 16},
        {{"0x3000", 2, "unused", 1, 0.001}, nullptr, 1},  // parameter 3 is not read
        {{"0x3000", 2, 0, 17, 0.001}, kChannelMessage, 0},
        {{"0x3000", 2, 0, 0.9, 0.001}, kChannelMessage, 0},
        {{"0x3000", 2, 20, 0, 0.001}, kChannelMessage, 0},  // the channels are parameter 4
        {{"0x3000", 2, 0, 8}, kCountMessage, 0},
        {{"0x3000", 2, 0, 99, 0.001, 0}, kCountMessage, 0},
    };
    for (const Case &c : cases) {
        // With markSizes the size fields start out as kUntouched, which tells a field the block
        // never wrote from one it set to 0.
        Block blk("kqvi", c.params, {.markSizes = true});
        if (c.error) {
            EXPECT_FALSE(blk.setup.ok) << describe(c.params);
            EXPECT_EQ(blk.setup.error, c.error) << describe(c.params);
            // A refused set-up has to end before declareAnalogSizes, so the marker is still in
            // place. The outputs value of such a row is not compared.
            EXPECT_EQ(blk.S()->sizes.numOutputs.value, kUntouched) << describe(c.params);
        } else {
            ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
            EXPECT_EQ(blk.sizes()[kNumOutputs], c.outputs) << describe(c.params);
        }
    }
}

TEST(Kqvi, DeclaresItsSizesAndLeavesTheRestAlone) {
    // No other size expected below is 12, so a channel count written to the wrong field shows up.
    Block blk("kqvi", {"0x3000", 2, 0, 12, 0.001}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    std::vector<double> z = blk.sizes();
    EXPECT_EQ(z[kNumSFcnParams], 5);
    EXPECT_EQ(z[kNumContStates], 0);
    EXPECT_EQ(z[kNumDiscStates], 0);
    EXPECT_EQ(z[kNumInputs], 0);
    EXPECT_EQ(z[kNumOutputs], 12);
    EXPECT_EQ(z[kDirectFeedthrough], 0);
    EXPECT_EQ(z[kNumSampleTimes], 1);
    EXPECT_EQ(z[kNumIWork], 3);
    // The block assigns none of these fields, so the marker has to survive the set-up.
    for (int i : {kNumRWork, kNumPWork, kSizeField20, kSizeField22, kOptions})
        EXPECT_EQ(z[i], kUntouched) << "size field " << i;
}

TEST(Kqvi, SampleTimeIsTheFifthParameter) {
    // The unread third parameter is 0.5 and the channel count is 4, so reading a neighbouring
    // index cannot give 0.125 by chance. That value is exact in binary, which allows a plain
    // equality test.
    Block blk("kqvi", {"0x3000", 2, 0.5, 4, 0.125});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.125);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
}

// The selector is truncated and then mapped: 2 and 4 give code 4, 3 and 10 give code 10, and
// anything else gives code 1. So 2.9 counts as 2, while -2.5 becomes -2 and falls through to code
// 1.
TEST(Kqvi, StartOfARunFillsTheIntegerWorkVector) {
    struct Case {
        const char *address;
        double selector;
        double channels;
        int32_t iwork0, range, count;
    };
    // The last row's address has its top bit set, so the signed word holds the same 32-bit pattern
    // as a negative number.
    const Case cases[] = {
        {"0x3000", 2, 16, 0x3000, 4, 16},
        {"0x3000", 4, 16.9, 0x3000, 4, 16},
        {"0x3000", 2.9, 1, 0x3000, 4, 1},
        {"0x3000", 3, 1, 0x3000, 10, 1},
        {"0x3000", 3.7, 1, 0x3000, 10, 1},  // truncated to 3
        {"0x3000", 10, 1, 0x3000, 10, 1},
        {"0x3000", 1, 1, 0x3000, 1, 1},
        {"0x3000", 5, 1, 0x3000, 1, 1},
        {"0x3000", 0, 1, 0x3000, 1, 1},
        {"0x3000", -2.5, 1, 0x3000, 1, 1},
        {"0x3000", 11, 1, 0x3000, 1, 1},
        {"0xF0000000", 1, 1, static_cast<int32_t>(0xF0000000u), 1, 1},
    };
    for (const Case &c : cases) {
        Params params{c.address, c.selector, 0, c.channels, 0.001};
        Block blk("kqvi", params);
        ASSERT_TRUE(blk.setup.ok) << describe(params) << ": " << blk.setup.error;
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
        // Comparing whole vectors also fixes the length at three words.
        EXPECT_EQ(blk.h->iwork(), (std::vector<int32_t>{c.iwork0, c.range, c.count}))
            << describe(params);
    }
}

TEST(Kqvi, OutputsKeepTheSimulatorsValues) {
    Block blk("kqvi", {"0x3000", 2, 0, 3, 0.001});
    ASSERT_TRUE(blk.setup.ok);
    // The start of a run comes first because the outputs call takes its channel count from iwork.
    EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
    blk.h->outputs() = {7.5, -1.25, 8.0};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.h->outputs(), (std::vector<double>{7.5, -1.25, 8.0}));
}

TEST(Kqvi, CopiesNoFurtherThanTheShorterVector) {
    // A simulator that hands the block an input vector after all: elements are
    // copied up to the channel count, but never past the end of either vector.
    struct Case {
        int32_t inputs;
        std::size_t copied;
    };
    // The channel count is 3 throughout. Two inputs leave the third output at -1, and six inputs
    // stop after the third.
    for (const Case c : {Case{2, 2}, Case{3, 3}, Case{6, 3}}) {
        Block blk("kqvi", {"0x3000", 2, 0, 3, 0.001});
        ASSERT_TRUE(blk.setup.ok);
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
        std::vector<double> u(static_cast<std::size_t>(c.inputs));
        for (std::size_t i = 0; i < u.size(); ++i) u[i] = 10.0 + static_cast<double>(i);
        blk.S()->inputs = u.data();
        // The block declared no inputs, so the width has to be set by hand along with the pointer.
        blk.S()->sizes.numInputs.value = c.inputs;
        blk.h->outputs() = {-1, -1, -1};
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(blk.h->outputs()[i], i < c.copied ? 10.0 + static_cast<double>(i) : -1.0)
                << "inputs " << c.inputs << " element " << i;
        // u is declared after blk and therefore destroyed first, so the record must not keep a
        // pointer to its storage.
        blk.S()->inputs = nullptr;
    }
}

}  // namespace
