// osjob through the real plug-in: parameter checks, sizes, sample time and call
// output, running the task's body, and the code-generation records it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "blocks/rtos/tests/rtos_testing.h"
#include "tests/support/recording_writer.h"

// Lets the allocation-failure test ask for an impossible block under the address
// sanitizer, which otherwise stops the process instead of returning null.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using namespace rtostest;
using hostsim::ArrayPtr;

constexpr const char *kPriorityError = "Priority must be 0-255.";
constexpr const char *kStackError = "Stack size must be >= 0";

std::vector<ArrayPtr> params(ArrayPtr name, double priority, double stack) {
    std::vector<ArrayPtr> v;
    v.push_back(std::move(name));
    v.push_back(hostsim::makeScalar(priority));
    v.push_back(hostsim::makeScalar(stack));
    return v;
}
std::vector<ArrayPtr> params(const char *name, double priority, double stack) {
    return params(hostsim::makeText(name), priority, stack);
}

// The records for Task name tCtrl, Priority 50, Stack size 20000, in order.
const std::vector<std::string> kCtrlRecords = {
    "line SFcnParamSettings {",
    "nv 1 TaskName \"tCtrl\" 0 1x1",
    "nv 3 Priority 50 0 1x1",
    "nv 3 StackSize 20000 0 1x1",
    "line }",
    "nv 3 NumIWorkDefines 1 0 1x1",
    "line IWorkDefine {",
    "nv 1 Name \"TaskID\" 0 1x1",
    "nv 3 Width 1 0 1x1",
    "line }",
    "nv 3 NumPWorkDefines 1 0 1x1",
    "line PWorkDefine {",
    "nv 1 Name \"SemID\" 0 1x1",
    "nv 3 Width 1 0 1x1",
    "line }",
};

std::string joined(const std::vector<std::string> &lines, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

class OsjobTest : public BlockTest {
protected:
    OsjobTest() : BlockTest("osjob") {}
};

TEST_F(OsjobTest, SetupDeclaresOneCallOutputAndOneWorkElementEach) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    std::vector<double> sizes = sizeColumn(h.setup(p));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(h.error(), nullptr) << h.error();
    EXPECT_EQ(sizes[kNumSFcnParams], 3);
    EXPECT_EQ(sizes[kNumInputs], 0);
    EXPECT_EQ(sizes[kNumOutputs], 1);
    EXPECT_EQ(sizes[kNumSampleTimes], 1);
    EXPECT_EQ(sizes[kNumIWork], 1);
    EXPECT_EQ(sizes[kNumPWork], 1);
    EXPECT_EQ(sizes[kNumRWork], 0);
    EXPECT_EQ(sizes[kNumContStates], 0);
    EXPECT_EQ(sizes[kNumDiscStates], 0);
    EXPECT_EQ(sizes[kSizeField20], 0);
    EXPECT_EQ(sizes[kSizeField22], 0);
    EXPECT_EQ(sizes[kOptions], 66);
    EXPECT_EQ(sizes[kVersion], PLX_VERSION_PORT);
    EXPECT_EQ(h.record()->inputPorts, nullptr);
    ASSERT_NE(h.record()->outputPorts, nullptr);
    EXPECT_EQ(h.record()->outputPorts[0].width.value, 1);
    EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>{1, 1, 1}));
}

// The command-line call of a user builds the framework's own record, which has no
// parameter flags; the sizes come back all the same.
TEST_F(OsjobTest, CommandLineCallWithoutRecordReturnsTheSameSizes) {
    std::vector<double> sizes = sizeColumn(commandLine(params("tCtrl", 50, 20000)));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(sizes[kNumSFcnParams], 3);
    EXPECT_EQ(sizes[kNumOutputs], 1);
    EXPECT_EQ(sizes[kNumIWork], 1);
    EXPECT_EQ(sizes[kNumPWork], 1);
    EXPECT_EQ(sizes[kOptions], 66);

    // A refused Priority stops the own record's sizes after the parameter count.
    sizes = sizeColumn(commandLine(params("tCtrl", 256, 0)));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(sizes[kNumSFcnParams], 3);
    EXPECT_EQ(sizes[kNumOutputs], 0);
    EXPECT_EQ(sizes[kOptions], 0);
}

// A user's command-line call on a host short of memory: the framework refuses its
// own record with its message, or the block carries on without the output port the
// host could not make.
TEST_F(OsjobTest, CommandLineCallOnAHostOutOfMemoryDoesNotFault) {
    const auto v = params("tCtrl", 50, 20000);
    bool portRefused = false;
    eachAllocationFailing(v, 6, [&](const std::vector<double> &sizes) {
        if (sizes[kNumOutputs] == 0) portRefused = true;
        else EXPECT_EQ(sizes[kNumOutputs], 1);
        EXPECT_EQ(sizes[kNumIWork], 1);
        EXPECT_EQ(sizes[kNumPWork], 1);
        EXPECT_EQ(sizes[kOptions], 66);
    });
    EXPECT_TRUE(portRefused);
}

struct CheckCase {
    double priority, stack;
    const char *error;  // null: accepted
};

TEST_F(OsjobTest, ParameterChecksTruncateTowardZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CheckCase cases[] = {
        {0, 0, nullptr},          {255, 4096, nullptr},       {255.9, 0, nullptr},
        {-0.5, 0, nullptr},       {50, -0.5, nullptr},        {-1, 0, kPriorityError},
        {256, 0, kPriorityError}, {nan, 0, kPriorityError},   {1e12, 0, kPriorityError},
        {50, -1, kStackError},    {50, nan, kStackError},     {300, -1, kPriorityError},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE("priority " + std::to_string(c.priority) + " stack " +
                     std::to_string(c.stack));
        hostsim::RecordingHostRecord h("osjob", params("tCtrl", c.priority, c.stack));
        std::vector<double> sizes = sizeColumn(h.setup(p));
        ASSERT_EQ(sizes.size(), 38u);
        EXPECT_EQ(str(h.error()), str(c.error));
        EXPECT_EQ(sizes[kNumSFcnParams], 3);
        if (c.error) {
            // Nothing is declared after a refused parameter.
            EXPECT_EQ(sizes[kNumOutputs], 0);
            EXPECT_EQ(sizes[kNumIWork], 0);
            EXPECT_EQ(sizes[kOptions], 0);
            EXPECT_EQ(h.record()->outputPorts, nullptr);
            EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>{0, 0, 0}));
            // The simulator's check-parameters call finds the same fault again.
            h.clearError();
            h.flag(p, PLX_FLAG_CHECK_PARAMETERS);
            EXPECT_EQ(str(h.error()), str(c.error));
        } else {
            EXPECT_EQ(sizes[kOptions], 66);
            h.flag(p, PLX_FLAG_CHECK_PARAMETERS);
            EXPECT_EQ(h.error(), nullptr);
        }
    }
}

TEST_F(OsjobTest, WrongParameterCountDeclaresOnlyTheExpectedCount) {
    std::vector<ArrayPtr> two;
    two.push_back(hostsim::makeText("tCtrl"));
    two.push_back(hostsim::makeScalar(50));
    hostsim::RecordingHostRecord h("osjob", std::move(two));
    std::vector<double> sizes = sizeColumn(h.setup(p));
    ASSERT_EQ(sizes.size(), 38u);
    EXPECT_EQ(h.error(), nullptr);
    for (int i = 0; i < 38; ++i) {
        if (i == kNumSFcnParams) EXPECT_EQ(sizes[i], 3);
        else if (i == kVersion) EXPECT_EQ(sizes[i], PLX_VERSION_PORT);
        else EXPECT_EQ(sizes[i], 0) << "size field " << i;
    }
    EXPECT_EQ(h.record()->outputPorts, nullptr);
    EXPECT_EQ(h.paramFlags(), (std::vector<int32_t>{0, 0}));
}

TEST_F(OsjobTest, SampleTimeIsInheritedAndElementZeroIsACallOutput) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    h.record()->sampleTimes[0] = 0.5;
    h.record()->offsetTimes[0] = 0.25;
    h.flag(p, PLX_FLAG_SAMPLE_TIMES);
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(h.record()->sampleTimes[0], -1.0);
    EXPECT_EQ(h.record()->offsetTimes[0], 0.0);
    EXPECT_EQ(h.callOutputFlags(), (std::vector<int32_t>{1}));
}

TEST_F(OsjobTest, EachOutputStepRunsTheConnectedTaskOnce) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    std::vector<int32_t> calls;
    h.connect(0, [&](int32_t tid) { calls.push_back(tid); });
    h.output(0)[0] = 42.0;
    h.flag(p, PLX_FLAG_OUTPUTS);
    h.flag(p, PLX_FLAG_OUTPUTS);
    h.flag(p, PLX_FLAG_OUTPUTS);
    EXPECT_EQ(calls, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(h.output(0)[0], 42.0);  // the block writes no output value
}

// The target gets exactly the two arguments the simulator placed beside it.
struct SeenCall {
    void *arg1 = nullptr, *arg2 = nullptr;
    int32_t tid = -1;
    int count = 0;
};
void recordingTarget(void *arg1, void *arg2, int32_t tid) {
    auto *seen = static_cast<SeenCall *>(arg1);
    seen->arg1 = arg1;
    seen->arg2 = arg2;
    seen->tid = tid;
    ++seen->count;
}

TEST_F(OsjobTest, TaskTargetReceivesBothArgumentsAndTheTaskId) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    SeenCall seen;
    int second = 0;
    h.record()->callTargets[0] = recordingTarget;
    h.record()->callTargetArg1[0] = &seen;
    h.record()->callTargetArg2[0] = &second;
    h.flag(p, PLX_FLAG_OUTPUTS);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.arg1, &seen);
    EXPECT_EQ(seen.arg2, &second);
    EXPECT_EQ(seen.tid, 0);
}

TEST_F(OsjobTest, NothingConnectedMeansNothingHappens) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    h.output(0)[0] = 7.0;
    h.flag(p, PLX_FLAG_OUTPUTS);
    h.flag(p, PLX_FLAG_END_RUN);
    EXPECT_EQ(h.error(), nullptr);
    EXPECT_EQ(h.output(0)[0], 7.0);
}

TEST_F(OsjobTest, FlagsOutsideTheTaskBlocksSetAreInvalid) {
    struct FlagCase {
        int flag;
        const char *error;
    };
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
        {111, "Unexpected call to mdlSetWorkWidths"},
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
        hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
        ASSERT_TRUE(h.setup(p).ok);
        EXPECT_TRUE(h.flag(p, c.flag).ok);
        EXPECT_EQ(str(h.error()), str(c.error));
    }
}

TEST_F(OsjobTest, CodeGenerationWritesSettingsThenTaskIdThenSemId) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    EXPECT_TRUE(h.flag(p, PLX_FLAG_KGX).ok);
    EXPECT_EQ(h.error(), nullptr) << h.error();
    EXPECT_EQ(h.writer().render(), joined(kCtrlRecords, kCtrlRecords.size()));

    // The same sequence, field by field where the rendering could hide a difference.
    const auto &calls = h.writer().calls;
    ASSERT_EQ(calls.size(), kCtrlRecords.size());
    EXPECT_EQ(calls[1].type, SSWRITE_VALUE_QSTR);
    EXPECT_EQ(calls[1].valueText, "tCtrl");
    EXPECT_EQ(calls[2].type, SSWRITE_VALUE_NUM);
    EXPECT_EQ(calls[2].values, (std::vector<double>{50}));
    EXPECT_EQ(calls[3].values, (std::vector<double>{20000}));
}

TEST_F(OsjobTest, NumbersAreWrittenAsEnteredNotTruncated) {
    hostsim::RecordingHostRecord h("osjob", params("tFast", 255.9, -0.5));
    ASSERT_TRUE(h.setup(p).ok);
    EXPECT_EQ(h.error(), nullptr);
    h.flag(p, PLX_FLAG_KGX);
    EXPECT_EQ(h.error(), nullptr);
    const auto &calls = h.writer().calls;
    ASSERT_EQ(calls.size(), kCtrlRecords.size());
    EXPECT_EQ(calls[1].valueText, "tFast");
    EXPECT_EQ(calls[2].name, "Priority");
    EXPECT_EQ(calls[2].values, (std::vector<double>{255.9}));
    EXPECT_EQ(calls[3].name, "StackSize");
    EXPECT_EQ(calls[3].values, (std::vector<double>{-0.5}));
}

TEST_F(OsjobTest, TaskNameIsCopiedWhole) {
    const std::string longName(300, 'x');
    for (const std::string &name : {std::string(), std::string("t"), longName}) {
        hostsim::RecordingHostRecord h("osjob", params(name.c_str(), 1, 0));
        ASSERT_TRUE(h.setup(p).ok);
        h.flag(p, PLX_FLAG_KGX);
        EXPECT_EQ(h.error(), nullptr);
        ASSERT_EQ(h.writer().calls.size(), kCtrlRecords.size());
        EXPECT_EQ(h.writer().calls[1].valueText, name);
    }
}

TEST_F(OsjobTest, NumericTaskNameWritesNoRecordAtAll) {
    hostsim::RecordingHostRecord h("osjob", params(hostsim::makeScalar(7), 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    EXPECT_EQ(h.error(), nullptr);
    h.flag(p, PLX_FLAG_KGX);
    EXPECT_EQ(str(h.error()), "hxGetString error in mdlKGX");
    EXPECT_TRUE(h.writer().calls.empty());
}

// A Task name whose buffer cannot be had: the heap refuses the size, or the size
// with its terminator does not fit a size_t.
TEST_F(OsjobTest, UnobtainableNameBufferWritesNoRecordAtAll) {
    for (std::size_t length : {SIZE_MAX - 1, SIZE_MAX}) {
        auto *huge = new hxArray;
        huge->kind = hxArray::Kind::Char;
        huge->m = 1;
        huge->n = length;
        hostsim::RecordingHostRecord h("osjob", params(ArrayPtr(huge), 50, 20000));
        ASSERT_TRUE(h.setup(p).ok);
        h.flag(p, PLX_FLAG_KGX);
        EXPECT_EQ(str(h.error()), "memory allocation error in mdlKGX");
        EXPECT_TRUE(h.writer().calls.empty());
    }
}

// The host's writer refuses its n-th call: everything before it stays written,
// nothing after it is attempted, and the refusal is the writer's, with no message.
TEST_F(OsjobTest, WriterFailingMidwayStopsTheLaterRecords) {
    for (std::size_t n : {1u, 2u, 4u, 5u, 6u, 9u, 10u, 11u, 13u, 15u}) {
        SCOPED_TRACE("writer fails at call " + std::to_string(n));
        hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
        ASSERT_TRUE(h.setup(p).ok);
        h.writer().failAt(static_cast<long>(n));
        h.flag(p, PLX_FLAG_KGX);
        EXPECT_EQ(h.error(), nullptr);
        EXPECT_EQ(h.writer().render(), joined(kCtrlRecords, n));
    }
}

// Only a zero result stops the task's records: a writer answering with another
// nonzero result ends that one record list, and the work-vector records follow.
TEST_F(OsjobTest, WriterAnsweringNeitherZeroNorOneDoesNotStopTheLaterRecords) {
    struct AnswerCase {
        long call;
        std::vector<std::size_t> written;  // indices into kCtrlRecords
    };
    const AnswerCase cases[] = {
        {5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},  // the closing "}"
        {2, {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},          // TaskName: no "}"
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE("writer answers 2 at call " + std::to_string(c.call));
        hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
        ASSERT_TRUE(h.setup(p).ok);
        h.writer().failAt(c.call, 2);
        h.flag(p, PLX_FLAG_KGX);
        EXPECT_EQ(h.error(), nullptr);
        std::string expected;
        for (std::size_t i : c.written) expected += kCtrlRecords[i] + "\n";
        EXPECT_EQ(h.writer().render(), expected);
    }
}

// A work-vector record that does not match the registered count is refused by the
// writer with its message; the pointer record is then not written.
TEST_F(OsjobTest, RefusedTaskIdRecordStopsBeforeSemId) {
    hostsim::RecordingHostRecord h("osjob", params("tCtrl", 50, 20000));
    ASSERT_TRUE(h.setup(p).ok);
    h.record()->sizes.numIWork.value = 2;
    h.flag(p, PLX_FLAG_KGX);
    EXPECT_EQ(str(h.error()),
              "Error in ssWriteKGXWorkVect.  The total number of IWorkDefines written to the "
              ".kgx file (= 1), should be equal to number of IWork (= 2), registered in "
              "mdlInitializeSizes");
    EXPECT_EQ(h.writer().render(), joined(kCtrlRecords, 10));
}

}  // namespace
