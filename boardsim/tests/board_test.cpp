// The simulated board on its own: register decoding at its base address, the DAC
// latch, the ADC's scan, gain, quantisation and busy flag, the sources, loopback
// wiring, and the access log.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "boardsim/board.h"

namespace {

using boardsim::Access;
using boardsim::Board;
using boardsim::BoardConfig;

// A configuration with changes to the defaults (BoardConfig has an array without a
// member initialiser, so designated initialisers would leave it unnamed).
template <typename Change>
BoardConfig configured(Change change) {
    BoardConfig config;
    change(config);
    return config;
}

TEST(Board, TheDacLatchesItsCodeOnTheHighByte) {
    Board board(configured([](BoardConfig &c) {
        c.dacMin[0] = 0;
        c.dacMax[0] = 5;
    }));
    board.write(0x304, 0xF0);
    EXPECT_EQ(board.dacCode(0), 0u) << "the low byte alone changes nothing";
    board.write(0x305, 0xFF);
    EXPECT_EQ(board.dacCode(0), 4095u);
    EXPECT_DOUBLE_EQ(board.dacVoltage(0), 4095 * 5.0 / 4096);
    board.write(0x306, 0x00);
    board.write(0x307, 0x80);
    EXPECT_EQ(board.dacCode(1), 2048u);
    EXPECT_EQ(board.dacVoltage(1), 0.0);
    // A high byte alone reuses the low byte waiting in the board.
    board.write(0x305, 0x00);
    EXPECT_EQ(board.dacCode(0), 0x00Fu);
}

TEST(Board, OnlyItsTwelvePortsAnswer) {
    Board board(configured([](BoardConfig &c) {
        c.base = 0x280;
        c.digitalInputs = 0x3C;
    }));
    EXPECT_EQ(board.read(0x283), 0x3C);
    EXPECT_EQ(board.read(0x303), 0xFF) << "outside the board";
    EXPECT_EQ(board.read(0x27F), 0xFF);
    EXPECT_EQ(board.read(0x28C), 0xFF);
    for (unsigned writeOnly : {2u, 4u, 5u, 6u, 7u, 9u, 10u, 11u}) EXPECT_EQ(board.read(0x280 + writeOnly), 0xFF);
    board.write(0x303, 0x55);
    EXPECT_EQ(board.digitalOutputs(), 0);
    board.write(0x283, 0x55);
    EXPECT_EQ(board.digitalOutputs(), 0x55);
    // The low 16 bits of the base decode, and the registers wrap past port 0xFFFF.
    Board top(configured([](BoardConfig &c) { c.base = 0x1FFFC; }));
    top.write(0x0000, 0x10);
    top.write(0x0001, 0x02);
    EXPECT_EQ(top.dacCode(0), 0x021u);
}

// The ADC scans from the first to the last channel of the range, one per conversion,
// and wraps; writing the range starts again at its first channel.
TEST(Board, TheAdcStepsThroughItsScanRange) {
    BoardConfig config = configured([](BoardConfig &c) {
        c.adcMin = 0;
        c.adcMax = 16;
        c.busyPolls = 0;
    });
    for (int ch = 0; ch < 16; ++ch) config.inputs[ch].value = ch;
    Board board(config);
    auto convert = [&] {
        board.write(0x300, 0);
        EXPECT_EQ(board.read(0x308), 0);
        return boardsim::codeFromBytes(board.read(0x300), board.read(0x301)) / 256;
    };
    board.write(0x302, 0x52);  // channels 2 to 5
    std::vector<unsigned> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(convert());
    EXPECT_EQ(seen, (std::vector<unsigned>{2, 3, 4, 5, 2, 3}));
    board.write(0x302, 0xF0);
    seen.clear();
    for (int i = 0; i < 17; ++i) seen.push_back(convert());
    EXPECT_EQ(seen.front(), 0u);
    EXPECT_EQ(seen[15], 15u);
    EXPECT_EQ(seen[16], 0u);
    board.write(0x302, 0x00);
    EXPECT_EQ(convert(), 0u);
    EXPECT_EQ(convert(), 0u);
}

// A 12-bit converter over [adcMin, adcMax] at gain 1, the span divided by the gain.
TEST(Board, TheAdcAppliesTheGainAndQuantises) {
    struct Case {
        double min, max;
        bool highGain;
        uint8_t gainCode;
        double volts;
        unsigned code;
    };
    const Case cases[] = {
        {-10, 10, false, 0, 0, 2048},     {-10, 10, false, 0, -10, 0},     {-10, 10, false, 0, 10, 4095},
        {-10, 10, false, 0, 12, 4095},    {-10, 10, false, 0, -12, 0},     {-10, 10, false, 0, 9.99, 4093},
        {0, 10, false, 0, 2.5, 1024},     {0, 10, false, 1, 2.5, 2048},    {0, 10, false, 2, 2.5, 4095},
        {0, 10, false, 3, 0.625, 2048},   {0, 10, true, 1, 0.25, 1024},    {0, 10, true, 2, 0.025, 1024},
        {0, 10, true, 3, 0.005, 1024},    {-5, 5, false, 0, 0.0012, 2048}, {-5, 5, false, 0, 0.0025, 2049},
        {-5, 5, false, 0, std::nan(""), 0},
    };
    for (const Case &c : cases) {
        Board board(configured([&](BoardConfig &b) {
            b.adcMin = c.min;
            b.adcMax = c.max;
            b.highGain = c.highGain;
            b.busyPolls = 0;
        }));
        board.write(0x30B, c.gainCode);
        EXPECT_EQ(board.quantise(c.volts), c.code) << c.volts << " V gain code " << int(c.gainCode);
    }
}

// The result registers change when the conversion ends, as the status shows.
TEST(Board, TheBusyFlagStaysForTheConfiguredPolls) {
    BoardConfig config = configured([](BoardConfig &c) { c.busyPolls = 3; });
    config.inputs[0].value = 10;
    Board board(config);
    board.write(0x300, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(board.read(0x308), 0x80);
        EXPECT_EQ(board.read(0x301), 0x00) << "the previous result while busy";
    }
    EXPECT_EQ(board.read(0x308), 0x00);
    EXPECT_EQ(board.read(0x300), 0xF0);
    EXPECT_EQ(board.read(0x301), 0xFF);
    EXPECT_EQ(board.read(0x308), 0x00);

    config.busyStuck = true;
    board.configure(config);
    board.write(0x300, 0);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(board.read(0x308), 0x80);
    EXPECT_EQ(board.read(0x301), 0x00);
}

TEST(Board, SourcesAndLoopbackWiring) {
    BoardConfig config;
    config.inputs[3] = {.kind = boardsim::Source::Kind::sine, .amplitude = 2, .frequency = 50, .phase = 0.5, .bias = 1};
    config.inputs[0].value = 7;
    Board board(config);
    board.setTime(0.013);
    EXPECT_DOUBLE_EQ(board.inputVoltage(3), 1 + 2 * std::sin(2 * M_PI * 50 * 0.013 + 0.5));
    EXPECT_EQ(board.inputVoltage(0), 7);

    config.wiring = boardsim::Wiring::loopback;
    config.digitalInputs = 0xA0;
    board.configure(config);
    board.write(0x304, 0x00);
    board.write(0x305, 0xC0);  // DAC 0 at code 3072: 5 V of [-10 10]
    EXPECT_EQ(board.inputVoltage(0), 5.0) << "DAC channel 0 to ADC channel 0";
    EXPECT_EQ(board.inputVoltage(2), 0.0);
    EXPECT_DOUBLE_EQ(board.inputVoltage(3), 1 + 2 * std::sin(2 * M_PI * 50 * 0.013 + 0.5)) << "not looped";
    board.write(0x303, 0x59);
    EXPECT_EQ(board.read(0x303), 0xA9) << "lines 3..0 from the outputs, bits 7..4 as given";
}

TEST(Board, TheLogKeepsEveryAccessInOrderWhenAskedTo) {
    Board board;
    board.write(0x304, 1);
    EXPECT_TRUE(board.log().empty()) << "off by default";
    board.setLogging(true);
    board.setTime(0.5);
    board.write(0x304, 0xF0);
    board.setTime(0.001);
    board.read(0x308);
    board.read(0x123);
    using D = Access::Dir;
    EXPECT_EQ(board.log(), (std::vector<Access>{{0.5, 0x304, D::write, 0xF0}, {0.001, 0x308, D::read, 0x00},
                                                {0.001, 0x123, D::read, 0xFF}}));
    std::ostringstream text;
    board.writeLog(text);
    EXPECT_EQ(text.str(), "0.5 0x304 w 0xf0\n0.001 0x308 r 0x00\n0.001 0x123 r 0xff\n");
    board.clearLog();
    EXPECT_TRUE(board.log().empty());
    board.write(0x304, 2);
    board.configure({});
    EXPECT_TRUE(board.log().empty()) << "a reset clears the log";
    board.write(0x304, 2);
    EXPECT_EQ(board.log().size(), 1u) << "and keeps logging";
}

}  // namespace
