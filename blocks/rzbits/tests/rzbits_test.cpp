// rzbits through its real plug-in: its parameter checks in order (at set-up and
// through flag 112), the sizes for each direction, the sample time and the ground
// output.
#include <gtest/gtest.h>

#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

const char *const kScalar = "The parameters must be scalar.";
const char *const kPort = "The Port value must be 0 or 1.";
const char *const kDirection = "The Direction value must be 0 or 1.";

TEST(Rzbits, ChecksItsParametersInOrder) {
    struct Case {
        Params params;
        const char *error;  // null: accepted
    };
    const Case cases[] = {
        {{1.7, 0.2, 0.01}, nullptr},  // truncated to 1 and 0
        {{0, 1, 0.01}, nullptr},
        {{-0.5, 0.9, 0.01}, nullptr},  // both truncate to 0
        {{P::Row({1, 0}), 0, 0.01}, kScalar},
        {{1, P::Empty(), 0.01}, kScalar},
        {{1, 0, P::Row({0.01, 0})}, kScalar},
        {{1, 0, "ab"}, kScalar},
        {{2, 0, 0.01}, kPort},
        {{-1, 0, 0.01}, kPort},
        {{"1", 0, 0.01}, kPort},  // one character, but not the number 1
        {{1, 2, 0.01}, kDirection},
        {{1, -1, 0.01}, kDirection},
        {{2, 2, 0.01}, kPort},                     // the Port is tested before the Direction
        {{5, P::Row({1, 1}), 0.01}, kScalar},      // the shape is tested first
        {{1, 0, "x"}, nullptr},                    // the sample time itself is not validated
    };
    for (const Case &c : cases) {
        Block blk("rzbits", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
        EXPECT_STREQ(blk.h->error(), c.error) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumSFcnParams], 3);
        if (c.error) {
            // Nothing beyond the parameter count is declared.
            EXPECT_EQ(blk.sizes()[kNumInputs], kUntouched) << describe(c.params);
            EXPECT_EQ(blk.sizes()[kNumOutputs], kUntouched) << describe(c.params);
            EXPECT_EQ(blk.sizes()[kOptions], kUntouched) << describe(c.params);
        }
        // Flag 112 runs the same check.
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "")
            << describe(c.params);
    }
}

TEST(Rzbits, AWrongCountDeclaresOnlyTheParameterCount) {
    for (const Params &params : {Params{1, 0}, Params{1, 0, 0.01, 4}, Params{}}) {
        Block blk("rzbits", params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
        EXPECT_EQ(blk.h->error(), nullptr);  // the simulator reports the mismatch
        std::vector<double> z = blk.sizes();
        EXPECT_EQ(z[kNumSFcnParams], 3);
        for (int i : {kNumContStates, kNumDiscStates, kNumOutputs, kNumInputs, kDirectFeedthrough,
                      kNumSampleTimes, kNumIWork, kNumRWork, kNumPWork, kSizeField20,
                      kSizeField22, kOptions})
            EXPECT_EQ(z[i], kUntouched) << describe(params) << " size field " << i;
        // A later check of the same record stays inside its parameters.
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), "");
    }
}

// Flag 112 on a record whose parameter count is wrong (the simulator's to report):
// the checks run in order as far as the parameters go, and stop without a message
// at the first one the record does not carry.
TEST(Rzbits, ACheckOfAWrongCountStaysInsideTheParameters) {
    struct Case {
        Params params;
        const char *error;  // null: no message
    };
    const Case cases[] = {
        {{}, nullptr},
        {{1, 0}, nullptr},
        {{P::Row({1, 0}), 0}, kScalar},  // found before the missing third parameter
        {{1, P::Empty()}, kScalar},
        {{7}, nullptr},                  // the Port is tested only after all three shapes
        {{2, 0, 0.01, 4}, kPort},        // a fourth parameter is not looked at
        {{1, 3, 0.01, P::Empty()}, kDirection},
    };
    for (const Case &c : cases) {
        Block blk("rzbits", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "") << describe(c.params);
    }
}

TEST(Rzbits, SizesFollowTheDirection) {
    struct Case {
        double direction;
        int32_t inputs, outputs;
    };
    for (const Case c : {Case{0, 0, 1}, Case{0.2, 0, 1}, Case{1, 1, 0}, Case{1.9, 1, 0}}) {
        Block blk("rzbits", {1, c.direction, 0.01}, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
        ASSERT_EQ(blk.h->error(), nullptr);
        std::vector<double> z = blk.sizes();
        EXPECT_EQ(z[kNumInputs], c.inputs) << c.direction;
        EXPECT_EQ(z[kNumOutputs], c.outputs) << c.direction;
        EXPECT_EQ(z[kNumSFcnParams], 3);
        EXPECT_EQ(z[kNumContStates], 0);
        EXPECT_EQ(z[kNumDiscStates], 0);
        EXPECT_EQ(z[kDirectFeedthrough], 0);
        EXPECT_EQ(z[kNumSampleTimes], 1);
        EXPECT_EQ(z[kNumIWork], 0);
        EXPECT_EQ(z[kNumRWork], 0);
        EXPECT_EQ(z[kNumPWork], 0);
        EXPECT_EQ(z[kSizeField20], 0);
        EXPECT_EQ(z[kSizeField22], 0);
        EXPECT_EQ(z[kOptions], 2);
    }
}

TEST(Rzbits, SampleTimeIsTheThirdParameterUnchanged) {
    Block blk("rzbits", {1, 0, 0.0125});
    ASSERT_TRUE(blk.setup.ok);
    blk.S()->offsetTimes[0] = 4.0;
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.0125);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
}

TEST(Rzbits, AReadPortOutputsZeroAndAWrittenPortOutputsNothing) {
    Block read("rzbits", {1.7, 0.2, 0.01});
    ASSERT_TRUE(read.setup.ok);
    ASSERT_EQ(read.h->outputs().size(), 1u);
    read.h->outputs()[0] = 5.0;
    EXPECT_EQ(read.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(read.h->outputs()[0], 0.0);

    Block written("rzbits", {0, 1, 0.01});
    ASSERT_TRUE(written.setup.ok);
    EXPECT_TRUE(written.h->outputs().empty());
    ASSERT_EQ(written.h->inputs().size(), 1u);
    written.h->inputs()[0] = 6.0;
    EXPECT_EQ(written.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(written.h->inputs()[0], 6.0);
}

}  // namespace
