// osirq through the real plug-in: sizes from the Numbers list, sample time by mode,
// the start-of-run checks, the order in which interrupts fire, and the
// code-generation record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blocks/rtos/tests/rtos_testing.h"
#include "tests/support/recording_writer.h"

namespace {

using namespace rtostest;
using hostsim::ArrayPtr;

// The tests compare these texts in full with the block's error status, so they must stay identical
// to the strings in the block.
constexpr const char *kModeError = "Switch the mode of the interrupt block to simulation.";
constexpr const char *kWidthError =
    "The number of interrupt block inputs must equal the number of specified interrupts.";

// The defaults pass the start-of-run checks once the input width is set to 2, so a test changes
// just the members it is about. The block does not compare the three list lengths with one
// another.
struct Dialog {
    double mode = 1;
    std::vector<double> numbers{3, 5};
    std::vector<double> offsets{64, 65};
    std::vector<double> preemption{1, 0};
};

// Builds the parameters in dialog order, which the block's parameter indices rely on.
std::vector<ArrayPtr> params(const Dialog &d) {
    std::vector<ArrayPtr> v;
    v.push_back(hostsim::makeScalar(d.mode));
    v.push_back(hostsim::makeRow(d.numbers));
    v.push_back(hostsim::makeRow(d.offsets));
    // The block counts this parameter but does not read it. A text in this place also shows that
    // no number is needed here.
    v.push_back(hostsim::makeText("never read"));
    v.push_back(hostsim::makeRow(d.preemption));
    return v;
}

// Formats a list for the trace messages: 3 and 5 become [3 5], and an empty list becomes [].
std::string list(const std::vector<double> &v) {
    std::string out;
    for (double d : v) {
        if (!out.empty()) out += ' ';
        out += hostsim::formatNumber(d);
    }
    return "[" + out + "]";
}

class OsirqTest : public BlockTest {
protected:
    OsirqTest() : BlockTest("osirq") {}
};

TEST_F(OsirqTest, SetupTakesTheOutputWidthFromTheNumbersList) {
    hostsim::RecordingHostRecord h("osirq", params({}));
    std::vector<double> sizes = sizeColumn(h.setup(p, false));
    // The length is asserted first because the checks below index into the vector.
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(sizes[kNumSFcnParams], 5);
    // The input and output fields count ports here, not elements. The element counts are in the
    // port widths checked further down.
    EXPECT_EQ(sizes[kNumInputs], 1);
    EXPECT_EQ(sizes[kNumOutputs], 1);
    EXPECT_EQ(sizes[kNumSampleTimes], 1);
    EXPECT_EQ(sizes[kNumIWork], 0);
    EXPECT_EQ(sizes[kNumRWork], 0);
    EXPECT_EQ(sizes[kNumPWork], 0);
    EXPECT_EQ(sizes[kNumContStates], 0);
    EXPECT_EQ(sizes[kNumDiscStates], 0);
    EXPECT_EQ(sizes[kSizeField20], 0);
    EXPECT_EQ(sizes[kSizeField22], 0);
    EXPECT_EQ(sizes[kOptions], 66);
    EXPECT_EQ(sizes[kVersion], PLX_VERSION_PORT);
    // The input width is still open after set-up, and the start of a run later demands that it
    // equal the output width. Tests that go further fix it through setUpWithInputWidth.
    EXPECT_EQ(h.record()->inputPorts[0].width.value, -1);
    EXPECT_EQ(h.record()->inputPorts[0].directFeedthrough.value, 1);
    EXPECT_EQ(h.record()->outputPorts[0].width.value, 2);
    // One flag is set for each of the five parameters, the unread fourth included.
    EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>(5, 1)));
}

// Nothing is validated when the block is set up: odd modes and numbers pass.
TEST_F(OsirqTest, SetupValidatesNoParameterValue) {
    Dialog d;
    d.mode = -3.5;
    // The output width is just the length of this list. Five entries give width 5, although only
    // 2.5, read as 2, names an interrupt that could fire.
    d.numbers = {0, 8, -1, 2.5, 100};
    hostsim::RecordingHostRecord h("osirq", params(d));
    ASSERT_TRUE(h.setup(p, false).ok);
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(h.record()->outputPorts[0].width.value, 5);

    // The command-line call returns the size column as well, where the five elements still appear
    // as one output port.
    std::vector<double> sizes = sizeColumn(commandLine(params(d)));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(sizes[kNumSFcnParams], 5);
    EXPECT_EQ(sizes[kNumOutputs], 1);
    EXPECT_EQ(sizes[kOptions], 66);
}

// A user's command-line call on a host short of memory: the framework refuses its
// own record with its message, or the block carries on without the ports the host
// could not make.
TEST_F(OsirqTest, CommandLineCallOnAHostOutOfMemoryDoesNotFault) {
    const auto v = params({});
    // These gather results over all the callbacks, because a single failed allocation need not
    // cost both ports. Each kind of loss has to turn up at least once.
    bool inputRefused = false, outputRefused = false;
    eachAllocationFailing(v, 7, [&](const std::vector<double> &sizes) {
        inputRefused |= sizes[kNumInputs] == 0;
        outputRefused |= sizes[kNumOutputs] == 0;
        EXPECT_EQ(sizes[kNumSFcnParams], 5);
        // The options are set after the ports are declared, so finding them here shows that set-up
        // ran to its end despite a missing port.
        EXPECT_EQ(sizes[kOptions], 66);
    });
    EXPECT_TRUE(inputRefused);
    EXPECT_TRUE(outputRefused);
}

TEST_F(OsirqTest, WrongParameterCountDeclaresOnlyTheExpectedCount) {
    auto four = params({});
    four.pop_back();
    hostsim::RecordingHostRecord h("osirq", std::move(four));
    std::vector<double> sizes = sizeColumn(h.setup(p, false));
    ASSERT_EQ(sizes.size(), 38u);
    // A wrong count is not an error of the block: it states that it expects five parameters and
    // returns, leaving the simulator to compare the counts.
    EXPECT_EQ(h.error(), nullptr);
    for (int i = 0; i < 38; ++i) {
        if (i == kNumSFcnParams) EXPECT_EQ(sizes[i], 5);
        else if (i == kVersion) EXPECT_EQ(sizes[i], PLX_VERSION_PORT);
        else EXPECT_EQ(sizes[i], 0) << "size field " << i;
    }
    // The early return comes before the ports are declared and the flags are set. There are four
    // flags because four parameters were given.
    EXPECT_EQ(h.record()->outputPorts, nullptr);
    EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>(4, 0)));
}

TEST_F(OsirqTest, SampleTimeFollowsTheMode) {
    struct ModeCase {
        double mode, period, offset;
    };
    const double inf = INFINITY;
    // The mode is truncated before it is compared with 1. So 1.9 counts as simulation mode, -0.5
    // becomes 0 and does not, and NaN does not match either.
    const ModeCase cases[] = {
        {1, -1.0, 1.0}, {1.9, -1.0, 1.0}, {2, inf, 0.0},
        {0, inf, 0.0},  {-0.5, inf, 0.0}, {NAN, inf, 0.0},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE("mode " + hostsim::formatNumber(c.mode));
        Dialog d;
        d.mode = c.mode;
        d.numbers = {3, 5, 1};
        hostsim::RecordingHostRecord h("osirq", params(d));
        setUpWithInputWidth(h, 3);
        // A stale offset proves that the block writes the 0 itself in the modes that refuse to
        // run.
        h.record()->offsetTimes[0] = 9.0;
        h.flag(p, PLX_FLAG_SAMPLE_TIMES);
        EXPECT_EQ(h.error(), nullptr);
        EXPECT_EQ(h.record()->sampleTimes[0], c.period);
        EXPECT_EQ(h.record()->offsetTimes[0], c.offset);
        // The call flags do not depend on the mode: three numbers give three flags in each case.
        EXPECT_EQ(h.callOutputFlags(), (std::vector<int32_t>{1, 1, 1}));
    }
}

TEST_F(OsirqTest, StartOfRunChecksModeThenWidth) {
    struct StartCase {
        double mode;
        int32_t inputWidth;
        int32_t context;
        const char *error;
    };
    // The default list has two numbers, so 2 is the only input width accepted. The block returns
    // at its first failure, which is why a wrong mode hides a wrong width.
    const StartCase cases[] = {
        {1, 2, PLX_CONTEXT_SIMULATION, nullptr},
        {1, 3, PLX_CONTEXT_SIMULATION, kWidthError},
        {1, 1, PLX_CONTEXT_SIMULATION, kWidthError},
        {2, 3, PLX_CONTEXT_SIMULATION, kModeError},  // only the mode message
        {2, 2, PLX_CONTEXT_SIMULATION, kModeError},
        {0, 2, PLX_CONTEXT_SIMULATION, kModeError},
        // Outside a simulation the mode is not insisted on.
        {2, 2, PLX_CONTEXT_OWN_RECORD, nullptr},
        {2, 3, PLX_CONTEXT_OWN_RECORD, kWidthError},
        {2, 2, PLX_CONTEXT_NAME_CHECK, nullptr},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE("mode " + hostsim::formatNumber(c.mode) + " width " +
                     std::to_string(c.inputWidth) + " context " + std::to_string(c.context));
        Dialog d;
        d.mode = c.mode;
        hostsim::RecordingHostRecord h("osirq", params(d));
        setUpWithInputWidth(h, c.inputWidth);
        // The context decides whether the mode matters, so it has to be in place before the
        // start-of-run call below.
        h.extension().callContext.value = c.context;
        // The call itself succeeds even when the block refuses the run. The refusal is carried by
        // the error status, which is compared separately.
        EXPECT_TRUE(h.flag(p, PLX_FLAG_INITIALIZE_CONDITIONS).ok);
        EXPECT_EQ(str(h.error()), str(c.error));
    }
}

// The order holds element indices, not interrupt numbers. Numbers 5 and 3 give the order 1, 0,
// because element 1 carries the lower number.
struct FireCase {
    std::vector<double> numbers;
    std::vector<double> inputs;
    std::vector<std::size_t> order;  // elements whose handlers run, in order
};

TEST_F(OsirqTest, InterruptsFireByNumberThenByElement) {
    // In the row 7, 1, 4, 1, 7 the number 1 sits at elements 1 and 3, 4 at element 2, and 7 at
    // elements 0 and 4, which gives 1, 3, 2, 0, 4. Inputs are truncated too: 0.9 and -0.9 become 0
    // and stay silent, while 1.5 and -2 fire. Huge inputs still count as nonzero, but a huge
    // number never lands in 1 to 7.
    const FireCase cases[] = {
        {{3, 5}, {1, 1}, {0, 1}},
        {{5, 3}, {1, 1}, {1, 0}},
        {{2, 2}, {1, 1}, {0, 1}},
        {{0, 8}, {1, 1}, {}},
        {{-1, 9, 1e10}, {1, 1, 1}, {}},
        {{1, 1, 1, 1}, {0.9, -0.9, 1.5, -2}, {2, 3}},
        {{4, 4}, {0, 0}, {}},
        {{7, 1, 4, 1, 7}, {1, 1, 1, 1, 1}, {1, 3, 2, 0, 4}},
        {{3.7, 3, 2.2}, {1, 1, 1}, {2, 0, 1}},  // numbers truncate toward zero
        {{6, 2}, {INFINITY, 0}, {0}},
        {{6, 2}, {0, -1e10}, {1}},
    };
    for (const FireCase &c : cases) {
        SCOPED_TRACE("numbers " + list(c.numbers) + " inputs " + list(c.inputs));
        Dialog d;
        d.numbers = c.numbers;
        hostsim::RecordingHostRecord h("osirq", params(d));
        setUpWithInputWidth(h, static_cast<int32_t>(c.inputs.size()));
        std::vector<std::size_t> order;
        std::vector<int32_t> tids;
        for (std::size_t j = 0; j < c.numbers.size(); ++j)
            h.connect(j, [&order, &tids, j](int32_t tid) {
                order.push_back(j);
                tids.push_back(tid);
            });
        h.flag(p, PLX_FLAG_INITIALIZE_CONDITIONS);
        ASSERT_EQ(h.error(), nullptr) << h.error();
        h.input(0) = c.inputs;
        h.flag(p, PLX_FLAG_OUTPUTS);
        EXPECT_EQ(h.error(), nullptr);
        EXPECT_EQ(order, c.order);
        // Each firing passes the block's fixed handler tid, 0.
        EXPECT_EQ(tids, std::vector<int32_t>(c.order.size(), 0));

        // The next step fires them again, once each.
        order.clear();
        // The inputs have not changed in between: an interrupt fires on a nonzero value, not on a
        // change from zero.
        h.flag(p, PLX_FLAG_OUTPUTS);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(OsirqTest, UnconnectedHandlersAreSkipped) {
    Dialog d;
    // Element 1 has the lowest number and would fire first, but it gets no handler. The block has
    // to pass over its null call target and go on with number 2 at element 0 and number 3 at
    // element 2.
    d.numbers = {2, 1, 3};
    hostsim::RecordingHostRecord h("osirq", params(d));
    setUpWithInputWidth(h, 3);
    std::vector<std::size_t> order;
    h.connect(0, [&](int32_t) { order.push_back(0); });
    h.connect(2, [&](int32_t) { order.push_back(2); });
    h.input(0) = {1, 1, 1};
    h.flag(p, PLX_FLAG_OUTPUTS);
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 2}));
}

// A run that never made the start-of-run check with a wider input still reads no
// number beyond the list and calls no element beyond the call-output tables.
TEST_F(OsirqTest, WiderInputWithoutTheStartCheckStaysWithinTheList) {
    Dialog d;
    d.numbers = {2, 1};
    hostsim::RecordingHostRecord h("osirq", params(d));
    // The start-of-run check would refuse four inputs for two numbers, so it is left out here. The
    // outputs call takes the smallest of input width, list length and output width, which is 2.
    setUpWithInputWidth(h, 4);
    std::vector<std::size_t> order;
    h.connect(0, [&](int32_t) { order.push_back(0); });
    h.connect(1, [&](int32_t) { order.push_back(1); });
    h.input(0) = {1, 1, 1, 1};
    h.flag(p, PLX_FLAG_OUTPUTS);
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 0}));
}

TEST_F(OsirqTest, CodeGenerationWritesModeAndTheThreeLists) {
    hostsim::RecordingHostRecord h("osirq", params({}));
    setUpWithInputWidth(h, 2);
    EXPECT_TRUE(h.flag(p, PLX_FLAG_KGX).ok);
    EXPECT_EQ(h.error(), nullptr) << h.error();
    // Four settings are written for five parameters, as the unread fourth is left out. The block
    // passes each list as a pointer and a length, so a row of two elements is recorded as 2x1.
    EXPECT_EQ(h.writer().render(),
              "line SFcnParamSettings {\n"
              "nv 3 Mode 1 0 1x1\n"
              "nv 4 Numbers 3,5 0 2x1\n"
              "nv 4 Offsets 64,65 0 2x1\n"
              "nv 4 Preemption 1,0 0 2x1\n"
              "line }\n");
}

// Values go out as entered, in any mode, whatever their lengths.
TEST_F(OsirqTest, CodeGenerationRecordsValuesAsEntered) {
    // The mode is recorded as 2.5, although the block's own mode test truncates it to 2. Each list
    // goes out with its own length, so 3, 1 and 4 elements can stand side by side.
    Dialog d;
    d.mode = 2.5;
    d.numbers = {0, 8, 3.5};
    d.offsets = {96};
    d.preemption = {1, 1, 0, 1};
    hostsim::RecordingHostRecord h("osirq", params(d));
    setUpWithInputWidth(h, 3);
    h.flag(p, PLX_FLAG_KGX);
    EXPECT_EQ(h.error(), nullptr) << h.error();
    EXPECT_EQ(h.writer().render(),
              "line SFcnParamSettings {\n"
              "nv 3 Mode 2.5 0 1x1\n"
              "nv 4 Numbers 0,8,3.5 0 3x1\n"
              "nv 4 Offsets 96 0 1x1\n"
              "nv 4 Preemption 1,1,0,1 0 4x1\n"
              "line }\n");
}

TEST_F(OsirqTest, WriterFailingMidwayStopsTheLaterRecords) {
    // This is the default record split at the writer calls. The failing call's own text is still
    // captured, so a failure at call 3 leaves the opening line, Mode and Numbers.
    const char *const records[] = {
        "line SFcnParamSettings {\n", "nv 3 Mode 1 0 1x1\n",        "nv 4 Numbers 3,5 0 2x1\n",
        "nv 4 Offsets 64,65 0 2x1\n", "nv 4 Preemption 1,0 0 2x1\n", "line }\n",
    };
    for (long n = 1; n <= 6; ++n) {
        SCOPED_TRACE("writer fails at call " + std::to_string(n));
        hostsim::RecordingHostRecord h("osirq", params({}));
        setUpWithInputWidth(h, 2);
        h.writer().failAt(n);
        h.flag(p, PLX_FLAG_KGX);
        // The block sets no error of its own when the writer fails; the record just ends early.
        EXPECT_EQ(h.error(), nullptr);
        std::string expected;
        for (long i = 0; i < n; ++i) expected += records[i];
        EXPECT_EQ(h.writer().render(), expected);
    }
}

TEST_F(OsirqTest, FlagsOutsideTheInterruptBlocksSetAreInvalid) {
    struct FlagCase {
        int flag;
        const char *error;
    };
    // A null error means the flag is accepted in silence. The other texts come from the framework,
    // except the one for 102, which is the block's own.
    const FlagCase cases[] = {
        {101, nullptr},
        {102, kModeError},  // reaches the start-of-run checks
        {103, "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
              "and add a mdlGetTimeOfNextVarHit routine"},
        {104, nullptr},
        {105, kInvalidFlag},
        {106, kInvalidFlag},
        {107, nullptr},
        {108, kInvalidFlag},
        {109, kInvalidFlag},
        {110, kInvalidFlag},
        {111, "Unexpected call to mdlSetWorkWidths"},
        {112, "Unexpected call to mdlCheckParameters"},
        {113, "Unexpected call to mdlSetInputPortDataType"},
        {114, "Unexpected call to mdlSetOutputPortDataType"},
        {115, "Unexpected call to mdlSetInputPortWidth"},
        {116, "Unexpected call to mdlSetOutputPortWidth"},
        {117, kInvalidFlag},  // no start parameters
        {118, kInvalidFlag},
        {119, nullptr},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE("flag " + std::to_string(c.flag));
        Dialog d;
        // Mode 2 makes the start-of-run check fail, so its message proves that flag 102 reached
        // the block's code.
        d.mode = 2;
        // Each flag gets a new record, so an error left by one cannot be taken for the result of
        // the next.
        hostsim::RecordingHostRecord h("osirq", params(d));
        setUpWithInputWidth(h, 2);
        EXPECT_TRUE(h.flag(p, c.flag).ok);
        EXPECT_EQ(str(h.error()), str(c.error));
    }
}

}  // namespace
