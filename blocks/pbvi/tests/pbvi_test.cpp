// pbvi through the real plug-in on the simulated board: every parameter message, the
// gain codes and scan range of the start, the conversion cycle of each step with its
// exact port accesses, codes turned into input values, the bounded wait for a
// converter that never finishes, and the code-generation record.
#include "blocks/pcbus/tests/pcbus_testing.h"

using namespace pcbustest;

namespace {

enum Param : int { kBase, kRange, kGain, kChannels, kSampleTime, kHardware };

// Board at 0x300, Input Range [-5 5], gain 1, one channel, hardware access on.
Params valid() { return {"0x300", P::Row({-5, 5}), 1, 1, 0.001, 1}; }

std::string w(unsigned port, unsigned value) { return access('w', port, value); }
std::string r(unsigned port, unsigned value) { return access('r', port, value); }

// One conversion cycle as the block makes it, reading code when the converter is
// done after `busy` status reads showing busy.
std::vector<std::string> cycle(unsigned code, int busy = 0) {
    std::vector<std::string> out{w(0x300, 0)};
    for (int i = 0; i < busy; ++i) out.push_back(r(0x308, 0x80));
    out.push_back(r(0x308, 0x00));
    out.push_back(r(0x300, pcbus::reg::codeLowByte(code)));
    out.push_back(r(0x301, pcbus::reg::codeHighByte(code)));
    return out;
}

TEST(Pbvi, EveryParameterMessage) {
    const char *range = "The specified Input Range is not supported by I/O board.\n";
    const char *gain = "The specified hardware gain is not supported.\n";
    struct Case {
        Params params;
        const char *message;  // null: accepted
    };
    const Case cases[] = {
        {with(valid(), kBase, 768), "Base address parameter must be a string.\n"},
        {with(valid(), kRange, P::Row({5})), "Input Range must be a two element vector [minInp maxInp]\n"},
        {with(valid(), kRange, P::Row({-5, 4})), range},
        {with(valid(), kRange, P::Row({0, 0})), range},
        {with(valid(), kRange, P::Row({0, -10})), range},
        {with(valid(), kRange, P::Row({0, 10})), nullptr},
        {with(valid(), kGain, P::Row({1, 2})), "HW Gain must be a scalar valued real number\n"},
        {with(valid(), kGain, P::Empty()), "HW Gain must be a scalar valued real number\n"},
        {with(valid(), kGain, 3), gain},
        {with(valid(), kGain, 1.5), gain},
        {with(valid(), kGain, 0), gain},
        {with(valid(), kGain, 500), nullptr},
        {with(valid(), kChannels, P::Row({1, 2})), "Number of channels parameter must be a scalar.\n"},
        {with(valid(), kChannels, 17), "The number of channels must be between 1 and 16\n"},
        {with(valid(), kChannels, 0), "The number of channels must be between 1 and 16\n"},
        {with(valid(), kChannels, 16), nullptr},
        {with(valid(), kSampleTime, P::Empty()), "Sample Time must be a positive scalar.\n"},
        {with(valid(), kSampleTime, -1), nullptr},
        {with(valid(), kHardware, 3), "Hardware access parameter is 3, expecting 0 or 1.\n"},
        {with(valid(), kHardware, -1.5), "Hardware access parameter is -1, expecting 0 or 1.\n"},
    };
    for (const Case &c : cases) {
        Block blk("pbvi", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        if (!c.message) {
            EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params) << ": " << blk.h->error();
            EXPECT_EQ(blk.sizes()[kNumOutputs], 1) << describe(c.params);
            continue;
        }
        EXPECT_STREQ(blk.h->error(), c.message) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumOutputs], kUntouched) << describe(c.params);
        EXPECT_EQ(blk.S()->userData, nullptr) << describe(c.params);
    }
}

TEST(Pbvi, DeclaresOneOutputPerChannelAndNoInput) {
    Block blk("pbvi", with(valid(), kChannels, 16.5));
    ASSERT_NE(blk.S()->outputPorts, nullptr);
    EXPECT_EQ(blk.S()->outputPorts[0].width.value, 16);
    EXPECT_EQ(blk.sizes()[kNumInputs], 0);
    EXPECT_EQ(blk.sizes()[kNumOutputs], 1);
}

// The gain code goes to offset 11, then the scan range (channels 0 to n - 1) to
// offset 2, then the note.
TEST(Pbvi, TheStartProgramsGainAndScanRange) {
    struct Case {
        double gain;
        unsigned code;
    };
    const Case gains[] = {{1, 0}, {2, 1}, {10, 1}, {4, 2}, {100, 2}, {8, 3}, {500, 3}};
    for (const Case &c : gains) {
        freshBoard();
        Block blk("pbvi", with(valid(), kGain, c.gain));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
        EXPECT_EQ(accesses(), (std::vector<std::string>{w(0x30b, c.code), w(0x302, 0x00)})) << "gain " << c.gain;
    }
    struct Scan {
        int32_t n;
        unsigned range;
    };
    for (Scan s : {Scan{1, 0x00}, Scan{3, 0x20}, Scan{16, 0xF0}}) {
        freshBoard();
        printed();
        Block blk("pbvi", with(valid(), kChannels, s.n));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
        EXPECT_EQ(accesses(), (std::vector<std::string>{w(0x30b, 0), w(0x302, s.range)})) << s.n << " channels";
        EXPECT_EQ(printed(), "\npbvi: Hardware Access Enabled\n");
    }
}

// Codes as the converter delivers them, turned into input units with the set-up's
// resolution and offset.
TEST(Pbvi, CodesBecomeInputValues) {
    struct Case {
        double min, max, gain;
        double volts;  // what the board's channel 0 is given
        unsigned code;
        double value;
    };
    const Case cases[] = {
        {-5, 5, 1, 0, 2048, 0.0},      {-5, 5, 1, -5, 0, -5.0},        {-5, 5, 1, 5, 4095, 4.99755859375},
        {0, 10, 10, 1, 4095, 0.999755859375}, {0, 10, 10, 0.5, 2048, 0.5}, {-10, 10, 100, 0.05, 3072, 0.05},
        {-10, 10, 500, -0.02, 0, -0.02}, {0, 10, 1, 2.5, 1024, 2.5},
    };
    for (const Case &c : cases) {
        boardsim::BoardConfig config;
        config.adcMin = c.min;
        config.adcMax = c.max;
        config.highGain = c.gain == 10 || c.gain == 100 || c.gain == 500;
        config.busyPolls = 0;
        config.inputs[0].value = c.volts;
        freshBoard(config);
        Block blk("pbvi", with(with(valid(), kRange, P::Row({c.min, c.max})), kGain, c.gain));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
        boardsim::processBoard().clearLog();
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(accesses(), cycle(c.code)) << c.volts << " V";
        // The block's formula exactly, and the value it stands for.
        const double offset = c.min == 0 ? 0.0 : c.min / c.gain;
        EXPECT_EQ(blk.out()[0], c.code * ((c.max - c.min) / c.gain * 0.000244140625) + offset) << c.volts << " V";
        EXPECT_DOUBLE_EQ(blk.out()[0], c.value) << c.volts << " V";
    }
}

// n = 3: three cycles, one per channel in scan order, each awaited before the next.
TEST(Pbvi, EachStepConvertsEveryChannelInScanOrder) {
    boardsim::BoardConfig config;
    config.adcMin = -5;
    config.adcMax = 5;
    config.busyPolls = 2;
    config.inputs[0].value = -5;
    config.inputs[1].value = 0;
    config.inputs[2].value = 2.5;
    config.inputs[3].value = 4;
    freshBoard(config);
    Block blk("pbvi", with(valid(), kChannels, 3));
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    for (int step = 0; step < 2; ++step) {
        boardsim::processBoard().clearLog();
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        std::vector<std::string> expected;
        for (unsigned code : {0u, 2048u, 3072u})
            for (const std::string &a : cycle(code, 2)) expected.push_back(a);
        EXPECT_EQ(accesses(), expected) << "step " << step;
        EXPECT_EQ(blk.out(), (std::vector<double>{-5, 0, 2.5})) << "step " << step;
    }
}

// A converter that never finishes ends the step after a bounded number of status
// reads, with the channel and port named; the outputs not converted keep their values.
TEST(Pbvi, AConversionThatNeverEndsStopsTheStep) {
    boardsim::BoardConfig stuck;
    stuck.base = 0x280;
    stuck.busyStuck = true;
    freshBoard(stuck);
    Block blk("pbvi", with(with(valid(), kChannels, 2), kBase, "0x280"));
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    blk.out() = {7.5, 8.5};
    boardsim::processBoard().clearLog();
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS),
              "pbvi: conversion of channel 0 did not end: busy flag of port 0x288 still set after 10000 polls\n");
    std::vector<std::string> expected{w(0x280, 0)};
    expected.insert(expected.end(), 10000, r(0x288, 0x80));
    EXPECT_EQ(accesses(), expected);
    EXPECT_EQ(blk.out(), (std::vector<double>{7.5, 8.5}));

    // The bound is the same for every conversion: a slow converter within it is awaited.
    boardsim::BoardConfig slow;
    slow.base = 0x280;
    slow.busyPolls = 9999;
    freshBoard(slow);
    blk.h->clearError();
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(accesses().size(), 2 * (1 + 9999 + 1 + 2u));
    slow.busyPolls = 10000;
    freshBoard(slow);
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS),
              "pbvi: conversion of channel 0 did not end: busy flag of port 0x288 still set after 10000 polls\n");

    // No board at the base address: the open bus reads 0xFF, busy for ever.
    freshBoard();
    blk.h->clearError();
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS),
              "pbvi: conversion of channel 0 did not end: busy flag of port 0x288 still set after 10000 polls\n");
    EXPECT_EQ(accesses().back(), r(0x288, 0xFF));
}

TEST(Pbvi, WithTheSwitchOffTheOutputsAreZero) {
    freshBoard();
    Block blk("pbvi", with(with(valid(), kChannels, 3), kHardware, 0));
    blk.out() = {1, 2, 3};
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    for (int step = 0; step < 2; ++step) {
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(blk.out(), (std::vector<double>{0, 0, 0}));
        blk.out() = {1, 2, 3};
    }
    EXPECT_EQ(accesses(), std::vector<std::string>{});
}

// A HW Gain changed to one the board does not have is refused at the next start,
// before any access.
TEST(Pbvi, AnUnsupportedGainAtTheStartTouchesNothing) {
    freshBoard();
    Block blk("pbvi", valid());
    blk.setParam(kGain, {3});
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "The specified hardware gain is not supported.\n");
    EXPECT_EQ(accesses(), std::vector<std::string>{});
}

TEST(Pbvi, TheCodeGenerationRecordCarriesGainResolutionAndOffset) {
    struct Case {
        double min, max, gain;
        const char *records;
    };
    const Case cases[] = {
        {-5, 5, 1,
         "line SFcnParamSettings {\n"
         "nv 1 BaseAddress \"0x300\" 0 1x1\n"
         "nv 3 HardwareGain 1 0 1x1\n"
         "nv 3 Resolution 0.00244140625 0 1x1\n"
         "nv 3 Offset -5 0 1x1\n"
         "line }\n"},
        {0, 10, 10,
         "line SFcnParamSettings {\n"
         "nv 1 BaseAddress \"0x300\" 0 1x1\n"
         "nv 3 HardwareGain 10 0 1x1\n"
         "nv 3 Resolution 0.000244140625 0 1x1\n"
         "nv 3 Offset 0 0 1x1\n"
         "line }\n"},
        {-10, 10, 8,
         "line SFcnParamSettings {\n"
         "nv 1 BaseAddress \"0x300\" 0 1x1\n"
         "nv 3 HardwareGain 8 0 1x1\n"
         "nv 3 Resolution 0.0006103515625 0 1x1\n"
         "nv 3 Offset -1.25 0 1x1\n"
         "line }\n"},
    };
    for (const Case &c : cases) {
        Block blk("pbvi", with(with(valid(), kRange, P::Row({c.min, c.max})), kGain, c.gain));
        EXPECT_EQ(blk.flag(PLX_FLAG_KGX), "");
        EXPECT_EQ(blk.h->writer().render(), c.records);
    }
}

}  // namespace
