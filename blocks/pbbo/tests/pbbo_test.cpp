// pbbo through the real plug-in on the simulated board: every parameter message (with
// their runs of 26 blanks), the hysteresis of each step, the start and end patterns,
// the integer work element, and the two code-generation records in their order.
#include "blocks/pcbus/tests/pcbus_testing.h"

using namespace pcbustest;

namespace {

// Positions in the parameter list, used by with() and setParam(). They must keep the order of the
// enumeration in the block's own source, or a case would change a different parameter from the one
// it names.
enum Param : int { kBase, kThresholds, kInitial, kFinal, kChannels, kSampleTime, kHardware };

// Board at 0x300, thresholds [1 3], four lines, hardware access on.
Params valid() { return {"0x300", P::Row({1, 3}), 0, 0, 4, 0.001, 1}; }

// The log entry expected for one write of the line register, at offset 3 from the base address
// 0x300 that valid() sets.
std::string w(unsigned value) { return access('w', 0x303, value); }

// Spelt as a count, because a run this long inside a literal is hard to check by eye.
const std::string kBlanks(26, ' ');

TEST(Pbbo, EveryParameterMessage) {
    const std::string thresholdShape =
        "Lo/Hi Threshold levels must be specified as a two" + kBlanks + "element vector [lo hi]\n";
    const std::string initial =
        "Initial Output(s) must be specified as scalar or a" + kBlanks + "%d element vector.\n";
    const std::string final = "Final Output(s) must be specified as a scalar or" + kBlanks + "a %d element vector.\n";
    // Takes the text by value, so the same template serves several counts. The text must contain
    // %d, otherwise the replacement throws.
    auto withN = [](std::string text, int n) { return text.replace(text.find("%d"), 2, std::to_string(n)); };
    struct Case {
        Params params;
        std::string message;  // empty: accepted
    };
    // Only lo above hi is refused, so equal levels such as [2 2] pass. The number in the start and
    // end messages follows the channel parameter: three values for two lines ask for a 2 element
    // vector. An empty final output is neither a scalar nor one value per line, so it is refused
    // too.
    const Case cases[] = {
        {with(valid(), kBase, P::Row({7, 6, 8})), "Base address parameter must be a string.\n"},
        {with(valid(), kThresholds, 1), thresholdShape},
        {with(valid(), kThresholds, P::Row({1, 2, 3})), thresholdShape},
        {with(valid(), kThresholds, P::Row({3, 1})), "The specified Lo/Hi Threshold levels are invalid.\n"},
        {with(valid(), kThresholds, P::Row({2, 2})), ""},
        {with(valid(), kThresholds, P::Row({-3, -1})), ""},
        {with(valid(), kChannels, P::Row({1, 2})), "Number of channels parameter must be a scalar.\n"},
        {with(valid(), kChannels, 5), "The number of channels must be between 1 and 4\n"},
        {with(valid(), kChannels, 0), "The number of channels must be between 1 and 4\n"},
        {with(valid(), kChannels, 4.9), ""},
        {with(valid(), kInitial, P::Row({1, 2})), withN(initial, 4)},
        {with(with(valid(), kChannels, 2), kInitial, P::Row({1, 2, 3})), withN(initial, 2)},
        {with(valid(), kInitial, P::Row({1, 2, 3, 4})), ""},
        {with(valid(), kFinal, P::Empty()), withN(final, 4)},
        {with(valid(), kSampleTime, P::Row({1, 2})), "Sample Time must be a positive scalar.\n"},
        {with(valid(), kSampleTime, -1), ""},
        {with(valid(), kHardware, 2), "Hardware access parameter is 2, expecting 0 or 1.\n"},
        {with(valid(), kHardware, 1.7), ""},
    };
    for (const Case &c : cases) {
        // The size fields are filled with a marker beforehand, which lets the checks below tell a
        // field never written from one set to zero.
        Block blk("pbbo", c.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << describe(c.params);
        if (c.message.empty()) {
            EXPECT_EQ(blk.h->error(), nullptr) << describe(c.params) << ": " << blk.h->error();
            EXPECT_EQ(blk.sizes()[kNumIWork], 1) << describe(c.params);
            continue;
        }
        EXPECT_EQ(std::string(blk.h->error() ? blk.h->error() : "(none)"), c.message) << describe(c.params);
        // A refused parameter ends the set-up before the port is declared, before the work count
        // is set and before the work record is stored, so all three must show no trace.
        EXPECT_EQ(blk.sizes()[kNumInputs], kUntouched) << describe(c.params);
        EXPECT_EQ(blk.sizes()[kNumIWork], kUntouched) << describe(c.params);
        EXPECT_EQ(blk.S()->userData, nullptr) << describe(c.params);
    }
}

TEST(Pbbo, DeclaresOneInputPerLineAndOneIntegerWorkElement) {
    Block blk("pbbo", with(valid(), kChannels, 3));
    ASSERT_NE(blk.S()->inputPorts, nullptr);
    EXPECT_EQ(blk.S()->inputPorts[0].width.value, 3);
    EXPECT_EQ(blk.S()->inputPorts[0].directFeedthrough.value, 1);
    EXPECT_EQ(blk.sizes()[kNumOutputs], 0);
    EXPECT_EQ(blk.sizes()[kNumIWork], 1);
}

// A line is set above hi, cleared below lo, and keeps its state in between and at
// either level.
TEST(Pbbo, EachStepSwitchesTheLinesWithHysteresis) {
    struct Case {
        double lo, hi;
        int32_t last;
        std::vector<double> inputs;
        unsigned pattern;
    };
    const Case cases[] = {
        {1, 3, 0b0101, {4, 2, 0, 3}, 0b0001},
        {1, 3, 0b1111, {2, 2, 1, 3}, 0b1111},
        {2, 2, 0b100, {3, 1, 2}, 0b101},
        {2, 2, 0b011, {2, 2, 2}, 0b011},
        {1, 3, 0b0000, {3.01, 0.99, 1, 5}, 0b1001},
        {-1, 1, 0b0110, {-2, 0, 0, 2}, 0b1110},
    };
    for (const Case &c : cases) {
        freshBoard();
        Block blk("pbbo", with(with(valid(), kThresholds, P::Row({c.lo, c.hi})), kChannels,
                               static_cast<double>(c.inputs.size())));
        // The previous pattern is planted directly and the start flag is left out, so the step's
        // own write is the only access in the log.
        blk.h->iwork()[0] = c.last;
        blk.in() = c.inputs;
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
        EXPECT_EQ(accesses(), std::vector<std::string>{w(c.pattern)}) << "last " << c.last;
        EXPECT_EQ(blk.h->iwork()[0], static_cast<int32_t>(c.pattern));
    }
}

// Only the high threshold counts at the start and the end.
TEST(Pbbo, StartAndEndPatternsUseTheHighThresholdOnly) {
    struct Case {
        P values;
        int32_t n;
        unsigned pattern;
    };
    // A scalar applies to each line, so 5 on three lines gives 0b111. The value 2 lies between the
    // levels and 3 lies on the upper one; both give 0, as there is no earlier state to keep. In
    // the row of four only 4 and 3.5 exceed 3, hence 0b0101.
    const Case cases[] = {
        {5, 3, 0b111}, {2, 3, 0b000}, {3, 3, 0b000}, {P::Row({4, 0, 3.5, 3}), 4, 0b0101}, {10, 1, 0b1},
    };
    for (const Case &c : cases) {
        freshBoard();
        printed();
        Block blk("pbbo", with(with(with(valid(), kChannels, c.n), kInitial, c.values), kFinal, c.values));
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
        EXPECT_EQ(blk.h->iwork()[0], static_cast<int32_t>(c.pattern));
        EXPECT_EQ(printed(), "\npbbo: Hardware Access Enabled\n");
        // Cleared between start and end, so the check after the run sees what the end pattern
        // stored and not what the start left behind.
        blk.h->iwork()[0] = 0;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
        EXPECT_EQ(blk.h->iwork()[0], static_cast<int32_t>(c.pattern));
        EXPECT_EQ(accesses(), (std::vector<std::string>{w(c.pattern), w(c.pattern)}));
        // Ending the run also releases the work record, after the final write that still needs its
        // base address.
        EXPECT_EQ(blk.S()->userData, nullptr);
    }
}

// The pattern carries over from step to step through iwork[0]; with the switch off
// the block neither writes the lines nor touches iwork[0], whose value the next step
// with the switch on starts from.
TEST(Pbbo, TheLastPatternCarriesTheStateFromStepToStep) {
    freshBoard();
    Block blk("pbbo", with(with(valid(), kChannels, 2), kHardware, 0));
    blk.h->iwork()[0] = 0b10;
    EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "");
    blk.in() = {5, 5};
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.h->iwork()[0], 0b10);
    // The switch goes on in the middle of the run without a new start, so the first step that
    // writes relies on the planted 0b10.
    blk.setParam(kHardware, {1});
    for (std::vector<double> u : {std::vector<double>{2, 2}, {4, 2}, {2, 0}, {0, 4}}) {
        blk.in() = u;
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    }
    EXPECT_EQ(accesses(), (std::vector<std::string>{w(0b10), w(0b11), w(0b01), w(0b10)}));
}

TEST(Pbbo, TheWorkVectorRecordComesBeforeTheSettings) {
    // The base address is recorded as the text entered, and the start and end values with the
    // shape entered: four values stay 4x1, while the scalar is not spread over the lines.
    Block blk("pbbo", with(with(with(valid(), kInitial, P::Row({0, 1, 0, 1})), kThresholds, P::Row({0.5, 2.5})),
                           kBase, "768"));
    EXPECT_EQ(blk.flag(PLX_FLAG_KGX), "");
    EXPECT_EQ(blk.h->writer().render(),
              "nv 3 NumIWorkDefines 1 0 1x1\n"
              "line IWorkDefine {\n"
              "nv 1 Name \"LastOutput\" 0 1x1\n"
              "nv 3 Width 1 0 1x1\n"
              "line }\n"
              "line SFcnParamSettings {\n"
              "nv 1 BaseAddress \"768\" 0 1x1\n"
              "nv 4 InitialOutput 0,1,0,1 0 4x1\n"
              "nv 4 FinalOutput 0 0 1x1\n"
              "nv 3 ThresholdLo 0.5 0 1x1\n"
              "nv 3 ThresholdHi 2.5 0 1x1\n"
              "line }\n");
}

// A refused work-vector record stops mdlKGX before the settings.
TEST(Pbbo, AFailedWorkVectorRecordSuppressesTheSettings) {
    // The work-vector record takes exactly five calls, so a failure at any of them must leave the
    // settings unstarted. The log then ends with the failing call.
    for (long failing = 1; failing <= 5; ++failing) {
        Block blk("pbbo", valid());
        blk.h->writer().failAt(failing);
        blk.flag(PLX_FLAG_KGX);
        EXPECT_EQ(blk.h->writer().calls.size(), static_cast<std::size_t>(failing)) << "call " << failing << " fails";
    }
    // A registered count that differs from the record's width is the writer's error.
    Block blk("pbbo", valid());
    // The block records one element, so a registered count of 2 disagrees. The writer finds this
    // only after all five calls have gone out, and the settings still do not follow.
    blk.S()->sizes.numIWork.value = 2;
    EXPECT_EQ(blk.flag(PLX_FLAG_KGX),
              "Error in ssWriteKGXWorkVect.  The total number of IWorkDefines written to the .kgx file (= 1), "
              "should be equal to number of IWork (= 2), registered in mdlInitializeSizes");
    EXPECT_EQ(blk.h->writer().calls.size(), 5u);
}

}  // namespace
