// kqvo through its real plug-in: parameter checks at set-up, the sizes it declares,
// its sample time, the iwork words it fills at the start of a run (base address with
// the target's "%lx" rules, range code, channel count), and the command line.
#include <gtest/gtest.h>

#include "blocks/vme/tests/vme_testing.h"
#include "tests/support/process.h"

using namespace vmetest;

namespace {

const char *const kCountMessage =
    "Wrong number of input arguments passed.  Four arguments are expected.\n";
const char *const kChannelMessage = "Number of output channels must be between 1 and 4\n";

TEST(Kqvo, SetUpChecksTheCountFirstThenTheChannels) {
    struct Case {
        Params params;
        const char *error;  // null: accepted
        int32_t inputs;
    };
    const Case cases[] = {
        {{"0x1000", 10, 4, 0.001}, nullptr, 4},
        {{"0x1000", 10, 4.9, 0.001}, nullptr, 4},  // truncated to 4
        {{"0x1000", 10, 1, 0.001}, nullptr, 1},
        {{"0x1000", 10, 1.99, 0.001}, nullptr, 1},
        {{"0x1000", 10, 0.5, 0.001}, kChannelMessage, 0},  // truncated to 0
        {{"0x1000", 10, 5, 0.001}, kChannelMessage, 0},
        {{"0x1000", 10, -1, 0.001}, kChannelMessage, 0},
        {{"0x1000", 10, P::Empty(), 0.001}, kChannelMessage, 0},  // no value at all
        {{"0x1000", 10, 4}, kCountMessage, 0},
        {{"0x1000", 10, 4, 0.001, 1}, kCountMessage, 0},
        {{"0x1000", 10, 9}, kCountMessage, 0},  // both wrong: the count is tested first
        {{}, kCountMessage, 0},
    };
    for (const Case &c : cases) {
        Block blk("kqvo", c.params, {.markSizes = true});
        if (c.error) {
            EXPECT_FALSE(blk.setup.ok) << describe(c.params);
            EXPECT_EQ(blk.setup.error, c.error) << describe(c.params);
            EXPECT_TRUE(blk.setup.outputs.empty());
            // The call ended before anything was declared.
            EXPECT_EQ(blk.S()->sizes.numSFcnParams.value, kUntouched) << describe(c.params);
            EXPECT_EQ(blk.S()->sizes.numInputs.value, kUntouched) << describe(c.params);
            // The command line reports the same text.
            hostsim::CallResult own = commandLine("kqvo", c.params);
            EXPECT_FALSE(own.ok);
            EXPECT_EQ(own.error, c.error);
        } else {
            ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
            EXPECT_EQ(blk.sizes()[kNumInputs], c.inputs) << describe(c.params);
        }
    }
}

TEST(Kqvo, DeclaresItsSizesAndLeavesTheRestAlone) {
    Block blk("kqvo", {"0x1000", 10, 3, 0.001}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    std::vector<double> z = blk.sizes();
    EXPECT_EQ(z[kNumSFcnParams], 4);
    EXPECT_EQ(z[kNumContStates], 0);
    EXPECT_EQ(z[kNumDiscStates], 0);
    EXPECT_EQ(z[kNumInputs], 3);
    EXPECT_EQ(z[kNumOutputs], 0);
    EXPECT_EQ(z[kDirectFeedthrough], 1);
    EXPECT_EQ(z[kNumSampleTimes], 1);
    EXPECT_EQ(z[kNumIWork], 3);
    for (int i : {kNumRWork, kNumPWork, kSizeField20, kSizeField22, kOptions})
        EXPECT_EQ(z[i], kUntouched) << "size field " << i;
    EXPECT_EQ(blk.h->error(), nullptr);
}

TEST(Kqvo, SampleTimeIsTheFourthParameterWithOffsetZero) {
    Block blk("kqvo", {"0x1000", 10, 4, 0.025});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    blk.S()->offsetTimes[0] = 9.0;
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.025);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
}

TEST(Kqvo, StartOfARunFillsTheIntegerWorkVector) {
    struct Case {
        Params params;
        int32_t address, range, channels;
    };
    const std::string longText = std::string(125, ' ') + "12" + "34";  // cut after "12"
    const Case cases[] = {
        {{"0x1000", 10, 4, 0.001}, 0x1000, 1, 4},
        {{"0x1000", 5, 4.9, 0.001}, 0x1000, 2, 4},
        {{"0x1000", 2.5, 2, 0.001}, 0x1000, 4, 2},
        {{"0x1000", 7, 1, 0.001}, 0x1000, 1, 1},       // any other range: code 1
        {{"0x1000", 2.4999, 1, 0.001}, 0x1000, 1, 1},  // compared exactly
        {{"0x1000", "5", 1, 0.001}, 0x1000, 1, 1},     // a text is not the number 5
        // Base address texts.
        {{"  0X3fF", 10, 1, 0.001}, 0x3ff, 1, 1},
        {{"1000", 10, 1, 0.001}, 0x1000, 1, 1},  // hexadecimal without a prefix
        {{"\t\n0xC000ignored", 10, 1, 0.001}, 0xC000, 1, 1},
        {{"12g4", 10, 1, 0.001}, 0x12, 1, 1},
        {{"0x7FFFFFFF", 10, 1, 0.001}, 0x7FFFFFFF, 1, 1},
        // Eight digits from 8 up: the 32-bit pattern, which reads as negative.
        {{"0x80000000", 10, 1, 0.001}, INT32_MIN, 1, 1},
        {{"0xDEADBEEF", 10, 1, 0.001}, -559038737, 1, 1},
        {{"FFFFFFFF", 10, 1, 0.001}, -1, 1, 1},
        // More than 32 bits: the largest value, as on the target.
        {{"0x123456789", 10, 1, 0.001}, -1, 1, 1},
        {{"-0x10", 10, 1, 0.001}, -16, 1, 1},
        {{"+10", 10, 1, 0.001}, 16, 1, 1},
        // No hexadecimal number: 0.
        {{"", 10, 1, 0.001}, 0, 1, 1},
        {{"base", 10, 1, 0.001}, 0xBA, 1, 1},  // "ba" are digits, "s" ends them
        {{"xyz", 10, 1, 0.001}, 0, 1, 1},
        {{"0x", 10, 1, 0.001}, 0, 1, 1},
        {{"0xg", 10, 1, 0.001}, 0, 1, 1},
        {{4096, 10, 1, 0.001}, 0, 1, 1},  // not text
        {{longText, 10, 1, 0.001}, 0x12, 1, 1},  // read from the first 127 characters
    };
    for (const Case &c : cases) {
        Block blk("kqvo", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
        std::vector<int32_t> &iw = blk.h->iwork();
        ASSERT_EQ(iw.size(), 3u);
        EXPECT_EQ(iw[0], c.address) << describe(c.params);
        EXPECT_EQ(iw[1], c.range) << describe(c.params);
        EXPECT_EQ(iw[2], c.channels) << describe(c.params);
    }
}

TEST(Kqvo, OutputsLeaveEverySignalAlone) {
    Block blk("kqvo", {"0x1000", 10, 4, 0.001});
    ASSERT_TRUE(blk.setup.ok);
    ASSERT_EQ(blk.h->inputs().size(), 4u);
    EXPECT_TRUE(blk.h->outputs().empty());
    EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
    blk.h->inputs() = {1.5, -2.5, 3.5, 4.5};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.h->inputs(), (std::vector<double>{1.5, -2.5, 3.5, 4.5}));
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(blk.h->iwork()[2], 4);  // nothing to release: iwork is the simulator's
}

// The veltrane command as a user runs it.
hostsim::ProcessResult veltrane(std::vector<std::string> args) {
    args.insert(args.begin(), {std::string(VA_BIN_DIR) + "/veltrane", "call", "kqvo"});
    return hostsim::runProcess(args);
}

TEST(Kqvo, CommandLinePrintsTheSizeColumnOrTheChannelMessage) {
    auto ok = veltrane({"0", "[]", "[]", "0", "'0x1000'", "10", "4", "0.001"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    std::string expected;
    for (int i = 0; i < PLX_NUM_SIZE_FIELDS; ++i) {
        int v = i == kNumInputs ? 4 : i == kDirectFeedthrough || i == kNumSampleTimes ? 1
              : i == kNumSFcnParams ? 4 : i == kNumIWork ? 3 : i == kVersion ? 5200214 : 0;
        expected += std::to_string(v) + "\n";
    }
    EXPECT_EQ(ok.out, expected);
    EXPECT_EQ(ok.err, "");

    auto bad = veltrane({"0", "[]", "[]", "0", "'0x1000'", "10", "5", "0.001"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.substr(0, std::string(kChannelMessage).size() - 1),
              "Number of output channels must be between 1 and 4");
    EXPECT_EQ(bad.out, "");
}

}  // namespace
