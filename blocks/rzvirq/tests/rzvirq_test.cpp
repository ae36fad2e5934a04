// rzvirq through its real plug-in: the interrupt-vector-offset checks, the sizes,
// the sample period read from its microsecond text, and the four ground outputs.
#include <gtest/gtest.h>

#include <cmath>

#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

const char *const kOneOffset = "One Interrupt Vector Offset must be specified.";
const char *const kPositive = "The Interrupt Vector Offset must be > 0.";

TEST(Rzvirq, ChecksTheInterruptVectorOffset) {
    struct Case {
        Params params;
        const char *error;  // null: accepted
    };
    const Case cases[] = {
        {{0, 1, 0, "1000"}, nullptr},
        {{0, 3.9, 0, "1000"}, nullptr},
        {{0, 0.9, 0, "1000"}, kPositive},  // truncated to 0
        {{0, 0, 0, "1000"}, kPositive},
        {{0, -5, 0, "1000"}, kPositive},
        {{0, P::Empty(), 0, "1000"}, kOneOffset},
        {{0, P::Row({1, 2}), 0, "1000"}, kOneOffset},
        // Parameters 1, 3 and 4 are not validated.
        {{P::Row({1, 2, 3}), 2, P::Empty(), 5}, nullptr},
        {{"anything", 2, "else", P::Empty()}, nullptr},
    };
    for (const Case &c : cases) {
        Block blk("rzvirq", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << describe(c.params) << ": " << blk.setup.error;
        EXPECT_STREQ(blk.h->error(), c.error) << describe(c.params);
        std::vector<double> z = blk.sizes();
        EXPECT_EQ(z[kNumSFcnParams], 4);
        EXPECT_EQ(z[kNumOutputs], c.error ? kUntouched : 4) << describe(c.params);
        EXPECT_EQ(z[kNumPWork], c.error ? kUntouched : 1) << describe(c.params);
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "");
    }
}

TEST(Rzvirq, DeclaresFourOutputsAndOnePointerWord) {
    Block blk("rzvirq", {0, 1, 0, "1000"}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok);
    std::vector<double> z = blk.sizes();
    const std::pair<int, int> expected[] = {
        {kNumSFcnParams, 4}, {kNumContStates, 0}, {kNumDiscStates, 0}, {kNumInputs, 0},
        {kNumOutputs, 4},    {kDirectFeedthrough, 0}, {kNumSampleTimes, 1}, {kNumIWork, 0},
        {kNumRWork, 0},      {kNumPWork, 1},      {kSizeField20, 0},   {kSizeField22, 0},
        {kOptions, 2}};
    for (auto [index, value] : expected) EXPECT_EQ(z[index], value) << "size field " << index;
}

TEST(Rzvirq, AWrongCountDeclaresOnlyTheParameterCount) {
    Block blk("rzvirq", {0, 1, 0}, {.markSizes = true});
    ASSERT_TRUE(blk.setup.ok);
    EXPECT_EQ(blk.h->error(), nullptr);
    EXPECT_EQ(blk.sizes()[kNumSFcnParams], 4);
    EXPECT_EQ(blk.sizes()[kNumOutputs], kUntouched);
    EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), "");
}

// Flag 112 with a wrong parameter count: the offset is checked whenever the record
// carries parameter 2, and nothing is said when it does not.
TEST(Rzvirq, ACheckOfAWrongCountLooksOnlyAtTheOffset) {
    struct Case {
        Params params;
        const char *error;  // null: no message
    };
    const Case cases[] = {
        {{}, nullptr},
        {{0}, nullptr},
        {{0, 0}, kPositive},
        {{0, P::Empty(), 0}, kOneOffset},
        {{0, 2, 0}, nullptr},
        {{0, -1, 0, "1000", 5}, kPositive},
    };
    for (const Case &c : cases) {
        Block blk("rzvirq", c.params);
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.error ? c.error : "") << describe(c.params);
    }
}

TEST(Rzvirq, SamplePeriodComesFromTheMicrosecondText) {
    struct Case {
        P text;
        double period;
    };
    const std::string twentyFour = "000000000000000000001000";  // 24 characters
    // Products the 32-bit build's x87 arithmetic would round twice; the compiler
    // works these out in plain double arithmetic.
    constexpr double k6843 = 6843 * 0.000001, k11589 = 11589 * 0.000001;
    const Case cases[] = {
        {"1000", 1000 * 0.000001},
        {"  250us", 250 * 0.000001},  // white space skipped, reading stops at "u"
        {"1e3", 1e3 * 0.000001},
        {"+12.5", 12.5 * 0.000001},
        {"-40", -40 * 0.000001},
        {"abc", 0.0},  // no number
        {"", 0.0},
        {twentyFour, 1000 * 0.000001},
        {twentyFour + "5", 1000 * 0.000001},  // only the first 24 characters are read
        {std::string(30, '9'), 999999999999999999999999.0 * 0.000001},
        {"6843", k6843},
        {"11589", k11589},
        {"-0", -0.0},
        {1000, 0.0},  // not text
        {P::Empty(), 0.0},
    };
    for (const Case &c : cases) {
        Params params{0, 1, 0, c.text};
        Block blk("rzvirq", params);
        ASSERT_TRUE(blk.setup.ok) << describe(params);
        blk.S()->offsetTimes[0] = 1.0;
        EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "");
        // Exactly the product, on every build.
        EXPECT_EQ(blk.S()->sampleTimes[0], c.period) << describe(params);
        EXPECT_EQ(std::signbit(blk.S()->sampleTimes[0]), std::signbit(c.period)) << describe(params);
        EXPECT_EQ(blk.S()->offsetTimes[0], 0.0);
    }
}

TEST(Rzvirq, OutputsAreGrounded) {
    Block blk("rzvirq", {0, 1, 0, "1000"});
    ASSERT_TRUE(blk.setup.ok);
    blk.h->outputs() = {1, 2, 3, 4};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.h->outputs(), std::vector<double>(4, 0.0));
    // No work record is made: the pointer word stays as the simulator set it.
    EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "");
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(blk.h->pwork(), std::vector<void *>{nullptr});
}

}  // namespace
