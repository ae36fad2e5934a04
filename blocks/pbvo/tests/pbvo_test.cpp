// pbvo through the real plug-in on the simulated board: every parameter message,
// the sizes, the 12-bit codes and the exact port writes of a run, the base-address
// texts, parameters changed during a run, and the code-generation record.
#include <cmath>
#include <limits>

#include "blocks/pcbus/tests/pcbus_testing.h"

using namespace pcbustest;

namespace {

// The order is that of the block's dialog parameters and of the list valid() builds, because
// with() and setParam() pick a parameter by this index. A new dialog parameter has to be inserted
// at the same place in all three.
enum Param : int { kBase, kRange, kInitial, kFinal, kChannels, kSampleTime, kHardware };

// Board at 0x300, Output Range [0 5], one channel, hardware access on.
Params valid() { return {"0x300", P::Row({0, 5}), 0, 0, 1, 0.001, 1}; }

// Ports are absolute, so offset 4 of the board at 0x300 is expected as 0x304. The block only
// writes to the board, and since whole access lists are compared, a stray read would fail a test
// as surely as a missing write.
std::string w(unsigned port, unsigned value) { return access('w', port, value); }

TEST(Pbvo, EveryParameterMessage) {
    const std::string range = "The specified Output Range is not supported by I/O board.\n";
    struct Case {
        Params params;
        const char *message;  // null: accepted
    };
    const Case cases[] = {
        {with(valid(), kBase, 768), "Base address parameter must be a string.\n"},
        {with(valid(), kRange, P::Row({0, 5, 10})), "Output Range must be a two element vector [minOut maxOut]\n"},
        {with(valid(), kRange, 5), "Output Range must be a two element vector [minOut maxOut]\n"},
        {with(valid(), kRange, P::Row({-5, 4})), range.c_str()},
        {with(valid(), kRange, P::Row({0, 0})), range.c_str()},
        {with(valid(), kRange, P::Row({5, 0})), range.c_str()},
        {with(valid(), kRange, P::Row({0, -5})), range.c_str()},
        {with(valid(), kRange, P::Row({-5, 5})), nullptr},
        {with(valid(), kRange, P::Row({0, 10})), nullptr},
        {with(valid(), kRange, P::Row({-0.0, 10})), nullptr},
        {with(valid(), kChannels, P::Row({1, 2})), "Number of channels parameter must be a scalar.\n"},
        {with(valid(), kChannels, P::Empty()), "Number of channels parameter must be a scalar.\n"},
        {with(valid(), kChannels, 0.5), "The number of channels must be between 1 and 2\n"},
        {with(valid(), kChannels, -1), "The number of channels must be between 1 and 2\n"},
        {with(valid(), kChannels, 3), "The number of channels must be between 1 and 2\n"},
        {with(valid(), kChannels, 2.9), nullptr},
        {with(with(valid(), kChannels, 2), kInitial, P::Row({1, 2, 3})),
         "Initial Output must be a scalar or a 2 element vector\n"},
        {with(valid(), kInitial, P::Empty()), "Initial Output must be a scalar or a 1 element vector\n"},
        {with(with(valid(), kChannels, 2), kFinal, P::Row({1, 2, 3})),
         "Final Output must be a scalar or a 2 element vector\n"},
        {with(with(valid(), kChannels, 2), kInitial, P::Row({1, 2})), nullptr},
        {with(valid(), kSampleTime, P::Empty()), "Sample Time must be a positive scalar.\n"},
        {with(valid(), kSampleTime, P::Row({0.1, 0.2})), "Sample Time must be a positive scalar.\n"},
        {with(valid(), kSampleTime, -1), nullptr},
        {with(valid(), kSampleTime, 0), nullptr},
        {with(valid(), kHardware, 2), "Hardware access parameter is 2, expecting 0 or 1.\n"},
        {with(valid(), kHardware, -1), "Hardware access parameter is -1, expecting 0 or 1.\n"},
        {with(valid(), kHardware, 0), nullptr},
        // The first failing check is the one reported.
        {with(with(valid(), kRange, P::Row({1, 2})), kHardware, 5), range.c_str()},
    };
    for (const Case &c : cases) {
        Block blk("pbvo", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        if (!c.message) {
            EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params) << ": " << blk.h->error();
            EXPECT_EQ(blk.sizes()[kNumInputs], 1) << describe(c.params);
            continue;
        }
        EXPECT_STREQ(blk.h->error(), c.message) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumSFcnParams], 7);
        EXPECT_EQ(blk.sizes()[kNumInputs], kUntouched) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumSampleTimes], kUntouched) << describe(c.params);
        EXPECT_EQ(blk.S()->userData, nullptr) << describe(c.params);
        // The host's own check (flag 112) finds the same.
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), c.message) << describe(c.params);
    }
}

TEST(Pbvo, DeclaresOneInputPerChannel) {
    Block blk("pbvo", with(valid(), kChannels, 2.9));
    ASSERT_NE(blk.S()->inputPorts, nullptr);
    EXPECT_EQ(blk.S()->inputPorts[0].width.value, 2);
    // mdlComputeOutputs reads the input signals in the same step in which it writes the
    // converters, so the port has to declare direct feedthrough.
    EXPECT_EQ(blk.S()->inputPorts[0].directFeedthrough.value, 1);
    EXPECT_EQ(blk.sizes()[kNumInputs], 1);
    EXPECT_EQ(blk.sizes()[kNumOutputs], 0);
}

// Code bits 3..0 in bits 7..4 of offset 4, bits 11..4 in offset 5; 4096 counts over
// the range, clamped at the ends.
TEST(Pbvo, ValuesBecomeTwelveBitCodesOnChannelZero) {
    struct Case {
        double min, max, v;
        unsigned low, high;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, 5, 5, 0xF0, 0xFF},     {0, 5, 2.5, 0x00, 0x80},   {-10, 10, 0, 0x00, 0x80},
        {-10, 10, -10, 0x00, 0x00}, {-10, 10, -12, 0x00, 0x00}, {-10, 10, 12, 0xF0, 0xFF},
        {0, 5, 0, 0x00, 0x00},     {0, 5, 0.00123, 0x10, 0x00}, {0, 5, 4.998, 0xE0, 0xFF},
        {-10, 10, 0.01, 0x20, 0x80}, {0, 5, inf, 0xF0, 0xFF},   {0, 5, -inf, 0x00, 0x00},
        {0, 5, nan, 0x00, 0x00},
    };
    for (const Case &c : cases) {
        const std::string what = "[" + std::to_string(c.min) + " " + std::to_string(c.max) + "] v " + std::to_string(c.v);
        freshBoard();
        Block blk("pbvo", with(with(valid(), kRange, P::Row({c.min, c.max})), kInitial, c.v));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "") << what;
        const std::vector<std::string> expected{w(0x304, c.low), w(0x305, c.high)};
        EXPECT_EQ(accesses(), expected) << what << " at the start";
        freshBoard();
        blk.in()[0] = c.v;
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "") << what;
        EXPECT_EQ(accesses(), expected) << what << " in a step";
    }
}

TEST(Pbvo, TheBaseAddressTextPlacesTheRegisters) {
    struct Case {
        std::string text;
        unsigned low;  // port of channel 0's low byte
    };
    const Case cases[] = {
        {"0x300", 772}, {"768", 772}, {"01400", 772}, {"abc", 4}, {" +0x200", 0x204},
        // Only the first 127 characters count: "0x3" of "0x300".
        {std::string(124, ' ') + "0x300", 7},
    };
    for (const Case &c : cases) {
        freshBoard();
        Block blk("pbvo", with(valid(), kBase, c.text));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "") << c.text;
        EXPECT_EQ(accesses(), (std::vector<std::string>{w(c.low, 0), w(c.low + 1, 0)})) << "'" << c.text << "'";
    }
}

// Channel 0 low, high, then channel 1 low, high; only then the note. A scalar
// Initial Output goes to both channels.
TEST(Pbvo, TheStartWritesEveryChannelThenPrintsTheNote) {
    struct Case {
        P initial;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {P::Row({1, 4}), {w(0x304, 0x30), w(0x305, 0x33), w(0x306, 0xC0), w(0x307, 0xCC)}},
        {2.5, {w(0x304, 0x00), w(0x305, 0x80), w(0x306, 0x00), w(0x307, 0x80)}},
    };
    for (const Case &c : cases) {
        freshBoard();
        printed();
        Block blk("pbvo", with(with(valid(), kChannels, 2), kInitial, c.initial));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
        EXPECT_EQ(accesses(), c.writes);
        EXPECT_EQ(printed(), "\npbvo: Hardware Access Enabled\n");
    }
}

TEST(Pbvo, EachStepWritesTheInputsAndTheEndWritesTheFinalOutput) {
    freshBoard();
    Block blk("pbvo", with(with(with(valid(), kChannels, 2), kRange, P::Row({-10, 10})), kFinal, P::Row({-10, 10})));
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    freshBoard();
    blk.in() = {5, -5};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    blk.in() = {-10, 10};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(accesses(), (std::vector<std::string>{w(0x304, 0x00), w(0x305, 0xC0), w(0x306, 0x00), w(0x307, 0x40),
                                                    w(0x304, 0x00), w(0x305, 0x00), w(0x306, 0xF0), w(0x307, 0xFF)}));
    freshBoard();
    printed();
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(accesses(), (std::vector<std::string>{w(0x304, 0x00), w(0x305, 0x00), w(0x306, 0xF0), w(0x307, 0xFF)}));
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(blk.S()->userData, nullptr);
    // A second end finds no record: nothing is written.
    freshBoard();
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(accesses(), std::vector<std::string>{});
}

// minOut, the switch and the values are read when used; the scale is the set-up's.
TEST(Pbvo, ParametersChangedDuringARun) {
    freshBoard();
    Block blk("pbvo", with(valid(), kHardware, 0));
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    blk.setParam(kHardware, {1});
    blk.setParam(kRange, {1, 6});  // scale stays 4096 / 5
    blk.in()[0] = 3.5;
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    blk.setParam(kHardware, {0});
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    blk.setParam(kHardware, {1});
    blk.setParam(kFinal, {6});
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(accesses(), (std::vector<std::string>{w(0x304, 0x00), w(0x305, 0x80), w(0x304, 0xF0), w(0x305, 0xFF)}));
}

TEST(Pbvo, TheCodeGenerationRecordCarriesTheSettingsAndTheScale) {
    Block blk("pbvo", with(with(with(valid(), kChannels, 2), kInitial, P::Row({1, 2})), kRange, P::Row({-5, 5})));
    EXPECT_EQ(blk.flag(PLX_FLAG_KGX), "");
    EXPECT_EQ(blk.h->writer().render(),
              "line SFcnParamSettings {\n"
              "nv 1 BaseAddress \"0x300\" 0 1x1\n"
              "nv 4 InitialOutput 1,2 0 2x1\n"
              "nv 4 FinalOutput 0 0 1x1\n"
              "nv 3 MinOutput -5 0 1x1\n"
              "nv 3 Resolution 409.6 0 1x1\n"
              "line }\n");
    // A later set-up reuses the record with the new scale.
    blk.setParam(kRange, {0, 20});
    ASSERT_TRUE(blk.h->setup(blk.p).ok);
    blk.h->writer().calls.clear();
    EXPECT_EQ(blk.flag(PLX_FLAG_KGX), "");
    EXPECT_EQ(blk.h->writer().calls.at(5).values, std::vector<double>{204.8});
    EXPECT_EQ(blk.h->writer().calls.at(4).values, std::vector<double>{0});
    // Without a work record there is no scale to record.
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    blk.h->writer().calls.clear();
    EXPECT_EQ(blk.flag(PLX_FLAG_KGX),
              "pbvo: no work record: the block was not set up for this run (mdlInitializeSizes)\n");
    EXPECT_TRUE(blk.h->writer().calls.empty());
}

}  // namespace
