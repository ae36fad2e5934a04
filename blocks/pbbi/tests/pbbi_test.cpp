// pbbi through the real plug-in on the simulated board: every parameter message, the
// one register read per step and the lines it yields, the switch, and the
// code-generation record.
#include "blocks/pcbus/tests/pcbus_testing.h"

using namespace pcbustest;

namespace {

enum Param : int { kBase, kChannels, kSampleTime, kHardware };

// Board at 0x300, four lines, hardware access on.
Params valid() { return {"0x300", 4, 0.001, 1}; }

TEST(Pbbi, EveryParameterMessage) {
    struct Case {
        Params params;
        const char *message;  // null: accepted
    };
    const Case cases[] = {
        {with(valid(), kBase, P::Empty()), "Base address parameter must be a string.\n"},
        {with(valid(), kChannels, P::Row({1, 2})), "Number of channels parameter must be a scalar.\n"},
        {with(valid(), kChannels, 0), "The number of channels must be between 1 and 4\n"},
        {with(valid(), kChannels, 5), "The number of channels must be between 1 and 4\n"},
        {with(valid(), kChannels, 4.7), nullptr},
        {with(valid(), kSampleTime, P::Row({1, 2})), "Sample Time must be a positive scalar.\n"},
        {with(valid(), kSampleTime, -1), nullptr},
        {with(valid(), kHardware, 2), "Hardware access parameter is 2, expecting 0 or 1.\n"},
        {with(valid(), kHardware, -1), "Hardware access parameter is -1, expecting 0 or 1.\n"},
    };
    for (const Case &c : cases) {
        Block blk("pbbi", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        if (!c.message) {
            EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params) << ": " << blk.h->error();
            continue;
        }
        EXPECT_STREQ(blk.h->error(), c.message) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumOutputs], kUntouched) << describe(c.params);
        EXPECT_EQ(blk.S()->userData, nullptr) << describe(c.params);
    }
}

TEST(Pbbi, DeclaresOneOutputPerLine) {
    Block blk("pbbi", with(valid(), kChannels, 4.7));
    ASSERT_NE(blk.S()->outputPorts, nullptr);
    EXPECT_EQ(blk.S()->outputPorts[0].width.value, 4);
    EXPECT_EQ(blk.sizes()[kNumInputs], 0);
    EXPECT_EQ(blk.sizes()[kNumOutputs], 1);
}

// One read of offset 3 per step; bits 3..0 are the lines, bits 7..4 are ignored.
TEST(Pbbi, EachStepReadsTheLinesOnce) {
    struct Case {
        uint8_t reg;
        int32_t n;
        std::vector<double> lines;
    };
    const Case cases[] = {
        {0xA5, 4, {1, 0, 1, 0}}, {0xA5, 2, {1, 0}}, {0xF0, 4, {0, 0, 0, 0}},
        {0x0F, 3, {1, 1, 1}},    {0x08, 4, {0, 0, 0, 1}}, {0x5A, 1, {0}},
    };
    for (const Case &c : cases) {
        boardsim::BoardConfig config;
        config.digitalInputs = c.reg;
        freshBoard(config);
        printed();
        Block blk("pbbi", with(valid(), kChannels, c.n));
        blk.out().assign(blk.out().size(), 7.5);
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
        // The note at the start, although nothing is read before the first step.
        EXPECT_EQ(printed(), "\npbbi: Hardware Access Enabled\n");
        EXPECT_EQ(accesses(), std::vector<std::string>{});
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(blk.out(), c.lines) << "register " << int(c.reg) << ", " << c.n << " lines";
        EXPECT_EQ(accesses(), std::vector<std::string>{access('r', 0x303, c.reg)});
    }
}

// Digital output lines wired back to the inputs: what the board's outputs hold is
// what each step reads, one sample for all lines.
TEST(Pbbi, ReadsTheLinesTheBoardDrives) {
    boardsim::BoardConfig config;
    config.wiring = boardsim::Wiring::loopback;
    config.digitalInputs = 0xF0;
    boardsim::Board &board = freshBoard(config);
    Block blk("pbbi", valid());
    for (uint8_t pattern : {0x0, 0x5, 0xA, 0xF, 0x3}) {
        board.write(0x303, pattern);
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        for (int i = 0; i < 4; ++i) EXPECT_EQ(blk.out()[i], (pattern >> i) & 1) << int(pattern) << " line " << i;
    }
}

TEST(Pbbi, WithTheSwitchOffTheOutputsAreZero) {
    boardsim::BoardConfig config;
    config.digitalInputs = 0x0F;
    freshBoard(config);
    printed();
    Block blk("pbbi", with(valid(), kHardware, 0));
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    EXPECT_EQ(printed(), "\npbbi: Hardware Access Disabled\n");
    for (int step = 0; step < 2; ++step) {
        blk.out() = {1, 1, 1, 1};
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(blk.out(), (std::vector<double>{0, 0, 0, 0}));
    }
    EXPECT_EQ(accesses(), std::vector<std::string>{});
}

TEST(Pbbi, TheCodeGenerationRecordCarriesTheBaseAddressText) {
    for (const char *text : {"0x300", "01400", "abc", ""}) {
        Block blk("pbbi", with(valid(), kBase, text));
        EXPECT_EQ(blk.flag(PLX_FLAG_KGX), "") << text;
        EXPECT_EQ(blk.h->writer().render(),
                  "line SFcnParamSettings {\nnv 1 BaseAddress \"" + std::string(text) + "\" 0 1x1\nline }\n");
    }
    // At most 127 characters of it.
    Block blk("pbbi", with(valid(), kBase, std::string(200, '7')));
    EXPECT_EQ(blk.flag(PLX_FLAG_KGX), "");
    EXPECT_EQ(blk.h->writer().calls.at(1).valueText, std::string(127, '7'));
}

}  // namespace
