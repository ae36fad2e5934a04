// osswap through the real plug-in: dynamic sizes, the work counts each side settles,
// the pass-through, the sample time, and the read side's code-generation record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/rtos/tests/rtos_testing.h"
#include "tests/support/recording_writer.h"

namespace {

using namespace rtostest;
using hostsim::ArrayPtr;

// Expected when the work widths are settled with a side that is neither exactly READ nor exactly
// WRITE; set-up, output steps and code generation do not raise it.
constexpr const char *kInvalidSide = "invalid BUFFER_SIDE";

// The order is the block's parameter order: side first, sample time second. The elements are moved
// in one at a time because a braced list would have to copy them.
std::vector<ArrayPtr> params(ArrayPtr side, ArrayPtr sampleTime) {
    std::vector<ArrayPtr> v;
    v.push_back(std::move(side));
    v.push_back(std::move(sampleTime));
    return v;
}
std::vector<ArrayPtr> params(const char *side, double sampleTime = 0.01) {
    return params(hostsim::makeText(side), hostsim::makeScalar(sampleTime));
}

// The three work counts compared as one value, so a mismatch shows all of them together. The
// defaulted comparison covers any count added later, but the printing below would have to be
// extended by hand.
struct WorkCounts {
    int32_t iwork, rwork, pwork;
    bool operator==(const WorkCounts &) const = default;
};
// Reads the size record as it stands at the time of the call: -1 for each count after set-up, the
// settled numbers once the work-width flag has succeeded.
WorkCounts workCounts(BlockRecord *S) {
    return {S->sizes.numIWork.value, S->sizes.numRWork.value, S->sizes.numPWork.value};
}
// The test framework uses this to print both sides of a failed comparison; it has to stay in the
// namespace of WorkCounts to be found.
std::ostream &operator<<(std::ostream &os, const WorkCounts &w) {
    return os << "IWork " << w.iwork << " RWork " << w.rwork << " PWork " << w.pwork;
}

// One line per writer call, 13 in all: the count first, then four calls for each of the three
// elements. The test with the failing writer cuts this text at its newlines, so every call must
// keep exactly one line.
const std::string kReadRecords =
    "nv 3 NumIWorkDefines 3 0 1x1\n"
    "line IWorkDefine {\n"
    "nv 1 Name \"Reading\" 0 1x1\n"
    "nv 3 Width 1 0 1x1\n"
    "line }\n"
    "line IWorkDefine {\n"
    "nv 1 Name \"Writing\" 0 1x1\n"
    "nv 3 Width 1 0 1x1\n"
    "line }\n"
    "line IWorkDefine {\n"
    "nv 1 Name \"Last\" 0 1x1\n"
    "nv 3 Width 1 0 1x1\n"
    "line }\n";

class OsswapTest : public BlockTest {
protected:
    OsswapTest() : BlockTest("osswap") {}
};

TEST_F(OsswapTest, SetupDeclaresDynamicWidthsAndWorkCounts) {
    hostsim::RecordingHostRecord h("osswap", params("READ"));
    std::vector<double> sizes = sizeColumn(h.setup(p, false));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(sizes[kNumSFcnParams], 2);
    EXPECT_EQ(sizes[kNumInputs], 1);
    EXPECT_EQ(sizes[kNumOutputs], 1);
    // The counts depend on the side and on the signal width, and the width is not known yet. They
    // are declared as -1 here and settled later by the work-width flag.
    EXPECT_EQ(sizes[kNumIWork], -1);
    EXPECT_EQ(sizes[kNumRWork], -1);
    EXPECT_EQ(sizes[kNumPWork], -1);
    EXPECT_EQ(sizes[kNumSampleTimes], 1);
    EXPECT_EQ(sizes[kNumContStates], 0);
    EXPECT_EQ(sizes[kNumDiscStates], 0);
    EXPECT_EQ(sizes[kSizeField20], 0);
    EXPECT_EQ(sizes[kSizeField22], 0);
    EXPECT_EQ(sizes[kOptions], 130);
    EXPECT_EQ(sizes[kVersion], PLX_VERSION_PORT);
    EXPECT_EQ(h.record()->inputPorts[0].width.value, -1);
    EXPECT_EQ(h.record()->inputPorts[0].directFeedthrough.value, 1);
    EXPECT_EQ(h.record()->outputPorts[0].width.value, -1);
    EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>{1, 1}));
}

TEST_F(OsswapTest, WrongParameterCountDeclaresOnlyTheExpectedCount) {
    // Three parameters where the block expects two. It sets no message of its own; it declares the
    // count it expects and goes no further, so no port exists afterwards.
    auto three = params("READ");
    three.push_back(hostsim::makeScalar(1));
    hostsim::RecordingHostRecord h("osswap", std::move(three));
    std::vector<double> sizes = sizeColumn(h.setup(p, false));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(h.error(), nullptr);
    // Every field is checked, not just the ports and work counts, so a declaration that slips in
    // ahead of the parameter count check fails here whichever field it touches.
    for (int i = 0; i < 38; ++i) {
        if (i == kNumSFcnParams) EXPECT_EQ(sizes[i], 2);
        else if (i == kVersion) EXPECT_EQ(sizes[i], PLX_VERSION_PORT);
        else EXPECT_EQ(sizes[i], 0) << "size field " << i;
    }
    EXPECT_EQ(h.record()->inputPorts, nullptr);
    EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>{0, 0, 0}));
}

// The side is not checked when the block is set up: any text, or none, is accepted.
TEST_F(OsswapTest, SetupAcceptsAnySide) {
    // A number in place of the side still yields the ports and the dynamic counts. The same kind
    // of value is refused only when the work widths are settled.
    std::vector<double> sizes =
        sizeColumn(commandLine(params(hostsim::makeScalar(3), hostsim::makeScalar(0.1))));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(sizes[kNumInputs], 1);
    EXPECT_EQ(sizes[kNumIWork], -1);
    EXPECT_EQ(sizes[kOptions], 130);
}

// A user's command-line call on a host short of memory: the framework refuses its
// own record with its message, or the block carries on without the ports the host
// could not make.
TEST_F(OsswapTest, CommandLineCallOnAHostOutOfMemoryDoesNotFault) {
    const auto v = params("READ");
    // Gathered over all the runs, because the input port and the output port may be lost in
    // different ones. Without the two checks at the end the test would pass even if no run had
    // ever failed at a port.
    bool inputRefused = false, outputRefused = false;
    eachAllocationFailing(v, 7, [&](const std::vector<double> &sizes) {
        inputRefused |= sizes[kNumInputs] == 0;
        outputRefused |= sizes[kNumOutputs] == 0;
        // Losing a port does not cut the set-up short: the work counts and the options are still
        // declared.
        EXPECT_EQ(sizes[kNumIWork], -1);
        EXPECT_EQ(sizes[kOptions], 130);
    });
    EXPECT_TRUE(inputRefused);
    EXPECT_TRUE(outputRefused);
}

TEST_F(OsswapTest, WorkWidthsSettleByTheSideOnAFourElementSignal) {
    struct SideCase {
        ArrayPtr side;
        WorkCounts counts;
        const char *error;
    };
    // A refused side must leave the counts as set-up declared them, not half settled.
    const WorkCounts unsettled{-1, -1, -1};
    // For READ on four elements the real work is 4, one per element, beside 3 integers and 2
    // pointers. The match is exact: case counts, one trailing blank is enough to refuse, and so is
    // READ followed by 40 blanks, which a comparison of only the first few characters would let
    // through.
    SideCase cases[] = {
        {hostsim::makeText("READ"), {3, 4, 2}, nullptr},
        {hostsim::makeText("WRITE"), {0, 0, 0}, nullptr},
        {hostsim::makeText("read"), unsettled, kInvalidSide},
        {hostsim::makeText("Read"), unsettled, kInvalidSide},
        {hostsim::makeText("write"), unsettled, kInvalidSide},
        {hostsim::makeText("READ "), unsettled, kInvalidSide},
        {hostsim::makeText(""), unsettled, kInvalidSide},
        {hostsim::makeText("READ" + std::string(40, ' ')), unsettled, kInvalidSide},
        {hostsim::makeScalar(1), unsettled, kInvalidSide},
    };
    for (SideCase &c : cases) {
        // The trace text has to be built before the next line, which moves the side out of the
        // case and leaves nothing to format. That move is also why the loop takes its cases by
        // non-constant reference.
        SCOPED_TRACE("side " + hostsim::format(c.side.get()));
        hostsim::RecordingHostRecord h("osswap", params(std::move(c.side), hostsim::makeScalar(0.01)));
        setUpWithInputWidth(h, 4);
        // The call itself succeeds even for a refused side; the refusal travels only in the error
        // status.
        EXPECT_TRUE(h.flag(p, PLX_FLAG_SET_WORK_WIDTHS).ok);
        EXPECT_EQ(str(h.error()), str(c.error));
        EXPECT_EQ(workCounts(h.record()), c.counts);
        // Storage is allocated only for the accepted sides, since a count of -1 is no usable
        // length.
        if (!c.error) {
            h.allocateWork();
            EXPECT_EQ(h.iwork().size(), static_cast<std::size_t>(c.counts.iwork));
            EXPECT_EQ(h.pwork().size(), static_cast<std::size_t>(c.counts.pwork));
        }
    }
}

TEST_F(OsswapTest, ReadSideRealWorkFollowsTheSignalWidth) {
    // Only the middle count may move with the width: 1, 4 and 9 elements give {3, 1, 2}, {3, 4, 2}
    // and {3, 9, 2}.
    for (int32_t width : {1, 4, 9}) {
        hostsim::RecordingHostRecord h("osswap", params("READ"));
        setUpWithInputWidth(h, width);
        h.flag(p, PLX_FLAG_SET_WORK_WIDTHS);
        EXPECT_EQ(workCounts(h.record()), (WorkCounts{3, width, 2}));
    }
}

// Checking the parameters accepts everything and wipes an earlier message.
TEST_F(OsswapTest, CheckParametersClearsTheErrorStatus) {
    // The misspelt side serves to put a real message in place first. It is still in force when the
    // parameters are checked, so the check passes without looking at it.
    hostsim::RecordingHostRecord h("osswap", params("Read"));
    setUpWithInputWidth(h, 4);
    h.flag(p, PLX_FLAG_SET_WORK_WIDTHS);
    EXPECT_EQ(str(h.error()), kInvalidSide);
    EXPECT_TRUE(h.flag(p, PLX_FLAG_CHECK_PARAMETERS).ok);
    EXPECT_EQ(h.error(), nullptr);

    // Setting up runs the same check: a message left from before is wiped and the
    // sizes are declared.
    hostsim::HostRecord again("osswap", params("READ"));
    // Planted before set-up, so the null status afterwards shows that it was cleared and not
    // merely never set.
    again.record()->errorStatus = "left from before";
    std::vector<double> sizes = sizeColumn(again.setup(p, false));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(again.error(), nullptr);
    EXPECT_EQ(sizes[kNumInputs], 1);
    EXPECT_EQ(sizes[kOptions], 130);
}

TEST_F(OsswapTest, SamplePeriodIsTheFirstElementAsEntered) {
    struct PeriodCase {
        ArrayPtr value;
        double period;
    };
    // The 5 in the row must not end up as the offset, and -1 must come through unchanged rather
    // than be refused or replaced.
    PeriodCase cases[] = {
        {hostsim::makeRow({0.01, 5}), 0.01},
        {hostsim::makeScalar(-1), -1.0},
        {hostsim::makeScalar(0.0025), 0.0025},
    };
    for (PeriodCase &c : cases) {
        hostsim::RecordingHostRecord h("osswap", params(hostsim::makeText("WRITE"), std::move(c.value)));
        setUpWithInputWidth(h, 1);
        // A value the block would not produce, so the 0.0 expected below proves that the offset is
        // written and not just left at its initial value.
        h.record()->offsetTimes[0] = 3.0;
        h.flag(p, PLX_FLAG_SAMPLE_TIMES);
        EXPECT_EQ(h.error(), nullptr);
        EXPECT_EQ(h.record()->sampleTimes[0], c.period);
        EXPECT_EQ(h.record()->offsetTimes[0], 0.0);
    }
}

TEST_F(OsswapTest, OutputsFollowTheInputsAtEveryStepOnEitherSide) {
    // Even a side that is no side at all passes the signal through without a message, because the
    // work widths, where the side is judged, are not settled here.
    for (const char *side : {"READ", "WRITE", "neither"}) {
        SCOPED_TRACE(side);
        hostsim::RecordingHostRecord h("osswap", params(side));
        setUpWithInputWidth(h, 3);
        // Each step shifts the inputs, so an output left over from the step before would be
        // noticed. At -2.5 the expected values are -1.5, -0.5 and 0.5.
        for (double step : {0.0, 1.0, -2.5}) {
            h.input(0) = {1 + step, 2 + step, 3 + step};
            h.flag(p, PLX_FLAG_OUTPUTS);
            EXPECT_EQ(h.error(), nullptr);
            EXPECT_EQ(h.output(0), (std::vector<double>{1 + step, 2 + step, 3 + step}));
        }
    }
}

// Each element comes through its own signal pointer; the elements need not lie
// side by side.
TEST_F(OsswapTest, InputsAreReadThroughTheirSignalPointers) {
    hostsim::RecordingHostRecord h("osswap", params("READ"));
    setUpWithInputWidth(h, 3);
    // The pointers pick indexes 2, 4 and 0, giving 10, 20, 30. Code that walked on from the first
    // pointer would read 10, 0, 20 instead.
    const double scattered[] = {30, 0, 10, 0, 20};
    h.record()->inputPorts[0].signalPtrs[0] = &scattered[2];
    h.record()->inputPorts[0].signalPtrs[1] = &scattered[4];
    h.record()->inputPorts[0].signalPtrs[2] = &scattered[0];
    h.flag(p, PLX_FLAG_OUTPUTS);
    EXPECT_EQ(h.output(0), (std::vector<double>{10, 20, 30}));
}

// An output narrower than the input gets only the elements it has.
TEST_F(OsswapTest, NarrowerOutputIsNotWrittenPastItsEnd) {
    hostsim::RecordingHostRecord h("osswap", params("WRITE"));
    ASSERT_TRUE(h.setup(p, false).ok);
    // The two widths are resolved one by one so that they can differ. Both must be known before
    // the storage is allocated, as set-up declares them as -1.
    h.resolveInputWidth(0, 3);
    h.resolveOutputWidth(0, 2);
    h.allocateStorage();
    h.input(0) = {1, 2, 3};
    h.flag(p, PLX_FLAG_OUTPUTS);
    EXPECT_EQ(h.output(0), (std::vector<double>{1, 2}));
}

TEST_F(OsswapTest, ReadSideRecordsItsThreeIntegerElements) {
    hostsim::RecordingHostRecord h("osswap", params("READ"));
    setUpWithInputWidth(h, 4);
    // The work widths come first because the writer compares the number of recorded elements with
    // the registered integer work count, which is still -1 until this flag has run.
    h.flag(p, PLX_FLAG_SET_WORK_WIDTHS);
    EXPECT_TRUE(h.flag(p, PLX_FLAG_KGX).ok);
    EXPECT_EQ(h.error(), nullptr) << h.error();
    EXPECT_EQ(h.writer().render(), kReadRecords);
}

TEST_F(OsswapTest, OtherSidesRecordNothingAndStaySilent) {
    for (const char *side : {"WRITE", "read", "Read", ""}) {
        SCOPED_TRACE(side);
        hostsim::RecordingHostRecord h("osswap", params(side));
        setUpWithInputWidth(h, 4);
        // Raised without settling the work widths: these sides record no elements, so there is no
        // count to agree with. The misspelt sides are not reported here either.
        h.flag(p, PLX_FLAG_KGX);
        EXPECT_EQ(h.error(), nullptr);
        EXPECT_TRUE(h.writer().calls.empty());
    }
}

TEST_F(OsswapTest, WriterFailingMidwayStopsTheLaterRecords) {
    // Call 1 is the count, 3 the first element's name, 5 and 9 the closing lines of the first two
    // elements, and 13 the very last call.
    for (long n : {1L, 3L, 5L, 9L, 13L}) {
        SCOPED_TRACE("writer fails at call " + std::to_string(n));
        hostsim::RecordingHostRecord h("osswap", params("READ"));
        setUpWithInputWidth(h, 4);
        h.flag(p, PLX_FLAG_SET_WORK_WIDTHS);
        h.writer().failAt(n);
        h.flag(p, PLX_FLAG_KGX);
        EXPECT_EQ(h.error(), nullptr);
        // The failing call is itself kept by the writer, so exactly n calls means that nothing was
        // attempted after it.
        ASSERT_EQ(h.writer().calls.size(), static_cast<std::size_t>(n));
        std::string expected;
        std::size_t at = 0;
        // Collects the first n lines of the full record. With n at most 13 a newline is always
        // found, so the search cannot run off the end.
        for (long i = 0; i < n; ++i) {
            std::size_t end = kReadRecords.find('\n', at) + 1;
            expected += kReadRecords.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(h.writer().render(), expected);
    }
}

TEST_F(OsswapTest, FlagsOutsideTheDoubleBuffersSetAreInvalid) {
    struct FlagCase {
        int flag;
        const char *error;
    };
    // A null text means the flag is accepted. Note that 113 to 116 have messages of their own
    // instead of the general one for invalid flags.
    const FlagCase cases[] = {
        {101, nullptr},
        {102, kInvalidFlag},  // no conditions to initialise
        {103, "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
              "and add a mdlGetTimeOfNextVarHit routine"},
        {104, nullptr},
        {105, kInvalidFlag},
        {106, kInvalidFlag},
        {107, nullptr},
        {108, kInvalidFlag},
        {109, kInvalidFlag},
        {110, kInvalidFlag},
        {111, nullptr},
        {112, nullptr},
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
        // A fresh record for each flag, so a message left by one cannot be mistaken for the answer
        // to the next.
        hostsim::RecordingHostRecord h("osswap", params("READ"));
        setUpWithInputWidth(h, 4);
        // The read side records three integer elements at code generation, and the count must be
        // settled for the writer to accept them.
        if (c.flag == PLX_FLAG_KGX) h.flag(p, PLX_FLAG_SET_WORK_WIDTHS);
        EXPECT_TRUE(h.flag(p, c.flag).ok);
        EXPECT_EQ(str(h.error()), str(c.error));
    }
}

}  // namespace
