// rzvo through its real plug-in: its checks in order, the sizes, the sample time,
// and outputs that touch nothing.
#include <gtest/gtest.h>

#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

const char *const kScalar = "The parameters must be scalar.";
const char *const kPort = "The Port value must be 0 or 1.";

TEST(Rzvo, ChecksItsParametersInOrder) {
    struct Case {
        Params params;
        const char *error;  // null: accepted
    };
    const Case cases[] = {
        {{0, 0.01}, nullptr},
        {{1.9, 0.01}, nullptr},  // truncated to 1
        {{2, 0.01}, kPort},
        {{-1, 0.01}, kPort},
        {{P::Row({0, 1}), 0.01}, kScalar},
        {{0, P::Empty()}, kScalar},
        {{7, P::Empty()}, kScalar},  // the shape is tested first
    };
    for (const Case &c : cases) {
        Block blk("rzvo", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
        EXPECT_STREQ(blk.h->error(), c.error) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumSFcnParams], 2);
        EXPECT_EQ(blk.sizes()[kNumInputs], c.error ? kUntouched : 1) << describe(c.params);
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "");
    }
}

TEST(Rzvo, DeclaresOneInput) {
    Block blk("rzvo", {1, 0.01}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok);
    std::vector<double> z = blk.sizes();
    const std::pair<int, int> expected[] = {
        {kNumSFcnParams, 2}, {kNumContStates, 0}, {kNumDiscStates, 0}, {kNumInputs, 1},
        {kNumOutputs, 0},    {kDirectFeedthrough, 0}, {kNumSampleTimes, 1}, {kNumIWork, 0},
        {kNumRWork, 0},      {kNumPWork, 0},      {kSizeField20, 0},   {kSizeField22, 0},
        {kOptions, 2}};
    for (auto [index, value] : expected) EXPECT_EQ(z[index], value) << "size field " << index;
}

TEST(Rzvo, AWrongCountDeclaresOnlyTheParameterCount) {
    Block blk("rzvo", {1}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.h->error(), nullptr);
    EXPECT_EQ(blk.sizes()[kNumSFcnParams], 2);
    EXPECT_EQ(blk.sizes()[kNumInputs], kUntouched);
    EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), "");
}

// Flag 112 with a wrong parameter count: the checks run in order as far as the
// parameters go and stop without a message at the first missing one.
TEST(Rzvo, ACheckOfAWrongCountStaysInsideTheParameters) {
    struct Case {
        Params params;
        const char *error;  // null: no message
    };
    const Case cases[] = {
        {{}, nullptr},
        {{5}, nullptr},  // the Port is tested only after both shapes
        {{P::Row({0, 1})}, kScalar},
        {{3, 0.01, P::Empty()}, kPort},
    };
    for (const Case &c : cases) {
        Block blk("rzvo", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "") << describe(c.params);
    }
}

TEST(Rzvo, SampleTimeAndOutputsThatTouchNothing) {
    Block blk("rzvo", {0, 0.05});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
    EXPECT_EQ(blk.S()->sampleTimes[0], 0.05);
    EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
    ASSERT_EQ(blk.h->inputs().size(), 1u);
    blk.h->inputs()[0] = 3.25;
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.h->inputs()[0], 3.25);
    EXPECT_TRUE(blk.h->outputs().empty());
}

}  // namespace
