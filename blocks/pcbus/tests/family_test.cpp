// What the four PC-bus blocks do alike, through the real plug-ins on the simulated
// board: the sizes they leave to the host, the hardware-access switch and its notes,
// the flags they answer, the work record (allocation failure, reuse, none left
// behind by a command-line call), refused port access, and a Number of channels
// raised during a run.
#include <link.h>

#include <cerrno>
#include <cstring>

#include "blocks/pcbus/tests/pcbus_testing.h"
#include "blocks/pcbus/tests/plugin_heap.h"

using namespace pcbustest;

namespace {

struct Valid {
    const char *name;
    Params params;        // hardware access on, board at 0x300, one channel
    int hardwareAccess;   // parameter index of the switch
    int channels;         // parameter index of the Number of channels
    int32_t maxChannels;
    bool source;          // has an output port (pbvi, pbbi), else an input port
    bool touchesAtStart;  // its mdlStartParameters writes the board
};

const std::vector<Valid> &blocks() {
    static const std::vector<Valid> all = {
        {"pbvo", {"0x300", P::Row({0, 5}), 0, 0, 1, 0.001, 1}, 6, 4, 2, false, true},
        {"pbbo", {"0x300", P::Row({1, 3}), 0, 0, 1, 0.001, 1}, 6, 4, 4, false, true},
        {"pbvi", {"0x300", P::Row({-5, 5}), 1, 1, 0.001, 1}, 5, 3, 16, true, true},
        {"pbbi", {"0x300", 1, 0.001, 1}, 3, 1, 4, true, false},
    };
    return all;
}

std::string enabledNote(const std::string &name) { return "\n" + name + ": Hardware Access Enabled\n"; }
std::string disabledNote(const std::string &name) { return "\n" + name + ": Hardware Access Disabled\n"; }

// Text segments of the loaded plug-in name.plx.
struct Text {
    std::string suffix;
    uintptr_t low = 0, high = 0;
};
int findText(dl_phdr_info *info, std::size_t, void *data) {
    auto *text = static_cast<Text *>(data);
    const std::string object = info->dlpi_name ? info->dlpi_name : "";
    if (object.size() < text->suffix.size() ||
        object.compare(object.size() - text->suffix.size(), text->suffix.size(), text->suffix) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        text->low = info->dlpi_addr + ph.p_vaddr;
        text->high = text->low + ph.p_memsz;
    }
    return 1;
}

// Watches the heap calls of the plug-in's own code while the object lives.
struct WatchHeap {
    explicit WatchHeap(const std::string &name) {
        vmetest::plugin(name);  // loaded
        Text text{"/" + name + ".plx"};
        dl_iterate_phdr(findText, &text);
        EXPECT_NE(text.low, 0u) << name << ".plx is not loaded";
        pluginHeapWatch(text.low, text.high);
    }
    ~WatchHeap() { pluginHeapWatch(0, 0); }
};

TEST(PcbusFamily, SetUpStampsThePortInterfaceAndLeavesTheHostsFieldsAlone) {
    for (const Valid &b : blocks()) {
        Block blk(b.name, b.params, {.markSizes = true});
        ASSERT_TRUE(blk.setup.ok) << b.name << ": " << blk.setup.error;
        EXPECT_EQ(blk.h->error(), nullptr) << b.name;
        std::vector<double> sizes = blk.sizes();
        EXPECT_EQ(sizes[kVersion], PLX_VERSION_PORT) << b.name;
        EXPECT_EQ(sizes[kNumSFcnParams], static_cast<double>(b.params.size())) << b.name;
        EXPECT_EQ(sizes[kNumSampleTimes], 1) << b.name;
        EXPECT_EQ(sizes[kNumInputs], b.source ? 0 : 1) << b.name;
        EXPECT_EQ(sizes[kNumOutputs], b.source ? 1 : 0) << b.name;
        EXPECT_EQ(sizes[kNumIWork], b.name == std::string("pbbo") ? 1 : kUntouched) << b.name;
        for (int untouched : {kNumContStates, kNumDiscStates, kNumRWork, kNumPWork, kOptions})
            EXPECT_EQ(sizes[untouched], kUntouched) << b.name << " size field " << untouched;
        EXPECT_EQ(blk.h->paramFlags(), std::vector<int32_t>(b.params.size(), 1)) << b.name;
        EXPECT_NE(blk.S()->userData, nullptr) << b.name;
    }
}

TEST(PcbusFamily, AWrongParameterCountDeclaresOnlyTheExpectedCount) {
    for (const Valid &b : blocks()) {
        for (std::size_t given : {b.params.size() - 1, b.params.size() + 1}) {
            Params params = b.params;
            params.resize(given, P(0));
            Block blk(b.name, params, {.markSizes = true});
            ASSERT_TRUE(blk.setup.ok) << b.name;
            EXPECT_EQ(blk.h->error(), nullptr) << b.name;
            std::vector<double> sizes = blk.sizes();
            EXPECT_EQ(sizes[kNumSFcnParams], static_cast<double>(b.params.size())) << b.name;
            EXPECT_EQ(sizes[kNumSampleTimes], kUntouched) << b.name;
            EXPECT_EQ(sizes[kNumInputs], kUntouched) << b.name;
            EXPECT_EQ(sizes[kNumOutputs], kUntouched) << b.name;
            EXPECT_EQ(blk.S()->userData, nullptr) << b.name;
            EXPECT_EQ(blk.h->paramFlags(), std::vector<int32_t>(given, 0)) << b.name;
            // The host may still ask for a check: nothing past the given parameters is read.
            EXPECT_EQ(blk.flag(PLX_FLAG_CHECK_PARAMETERS), "") << b.name;
        }
    }
}

TEST(PcbusFamily, TheSampleTimeIsTakenAsEntered) {
    for (const Valid &b : blocks()) {
        for (double period : {0.001, -1.0, 0.0}) {
            const int sampleTime = b.hardwareAccess - 1;
            Block blk(b.name, with(b.params, sampleTime, period));
            ASSERT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), "") << b.name;
            EXPECT_EQ(blk.S()->sampleTimes[0], period) << b.name;
            EXPECT_EQ(blk.S()->offsetTimes[0], 0.0) << b.name;
        }
    }
}

TEST(PcbusFamily, FlagsOutsideTheirSetEndInTheFrameworksMessages) {
    struct Case {
        double flag;
        const char *message;
    };
    const Case cases[] = {
        {102, "Invalid flag encountered in orvinta"},
        {105, "Invalid flag encountered in orvinta"},
        {106, "Invalid flag encountered in orvinta"},
        {108, "Invalid flag encountered in orvinta"},
        {109, "Invalid flag encountered in orvinta"},
        {110, "Invalid flag encountered in orvinta"},
        {118, "Invalid flag encountered in orvinta"},
        {103, "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
              "and add a mdlGetTimeOfNextVarHit routine"},
        {111, "Unexpected call to mdlSetWorkWidths"},
        {112, ""},
        {113, "Unexpected call to mdlSetInputPortDataType"},
        {114, "Unexpected call to mdlSetOutputPortDataType"},
        {115, "Unexpected call to mdlSetInputPortWidth"},
        {116, "Unexpected call to mdlSetOutputPortWidth"},
    };
    for (const Valid &b : blocks()) {
        for (const Case &c : cases) {
            freshBoard();
            Block blk(b.name, b.params);
            EXPECT_EQ(blk.flag(c.flag), c.message) << b.name << " flag " << c.flag;
            EXPECT_EQ(accesses(), std::vector<std::string>{}) << b.name << " flag " << c.flag;
        }
    }
}

TEST(PcbusFamily, HardwareAccessOffTouchesNoPortInAnyCallback) {
    for (const Valid &b : blocks()) {
        freshBoard();
        Block blk(b.name, with(b.params, b.hardwareAccess, 0));
        ASSERT_TRUE(blk.setup.ok) << b.name;
        if (b.source) blk.out().assign(blk.out().size(), 7.5);
        if (!b.source && !blk.h->iwork().empty()) blk.h->iwork()[0] = 0x55;
        for (double f : {101, 117, 104, 104, 119, 107}) EXPECT_EQ(blk.flag(f), "") << b.name << " flag " << f;
        EXPECT_EQ(accesses(), std::vector<std::string>{}) << b.name;
        if (b.source) {
            EXPECT_EQ(blk.out(), std::vector<double>(1, 0.0)) << b.name;
        }
        EXPECT_EQ(blk.S()->userData, nullptr) << b.name;
        if (b.name == std::string("pbbo")) {
            EXPECT_EQ(blk.h->iwork(), std::vector<int32_t>{0x55});
        }
    }
}

// A switch the host changes during a run without re-checking it: a start or a step
// leaves the board alone only at 0, the end of a run writes it only at 1, and pbbi's
// start prints the enabled note only at 1.
TEST(PcbusFamily, ASwitchChangedDuringARunToAnUncheckedValue) {
    for (const Valid &b : blocks()) {
        Block blk(b.name, with(b.params, b.hardwareAccess, 0));
        ASSERT_TRUE(blk.setup.ok) << b.name;
        blk.setParam(b.hardwareAccess, {2.0});
        if (!b.source) blk.in().assign(1, 5.0);
        freshBoard();
        printed();
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "") << b.name;
        const bool pbbi = b.name == std::string("pbbi");
        EXPECT_EQ(printed(), pbbi ? disabledNote(b.name) : enabledNote(b.name)) << b.name;
        EXPECT_EQ(accesses().empty(), !b.touchesAtStart) << b.name;
        freshBoard();
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "") << b.name;
        EXPECT_FALSE(accesses().empty()) << b.name << ": a step with the switch at 2 reaches the board";
        freshBoard();
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << b.name;
        EXPECT_EQ(accesses(), std::vector<std::string>{}) << b.name << ": the end writes the board only at 1";
    }
}

// The disabled note only in an ordinary run, once at its start; the enabled note in
// every context.
TEST(PcbusFamily, NotesAtTheStartOfARun) {
    for (const Valid &b : blocks()) {
        for (int32_t context : {PLX_CONTEXT_SIMULATION, PLX_CONTEXT_OWN_RECORD, PLX_CONTEXT_NAME_CHECK}) {
            for (int on : {0, 1}) {
                freshBoard();
                printed();
                Block blk(b.name, with(b.params, b.hardwareAccess, on));
                blk.h->extension().callContext.value = context;
                EXPECT_EQ(printed(), "") << b.name << ": the set-up prints nothing";
                EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "") << b.name;
                for (double f : {104, 104, 107}) EXPECT_EQ(blk.flag(f), "") << b.name;
                const std::string expected = on ? enabledNote(b.name)
                                             : context == PLX_CONTEXT_SIMULATION ? disabledNote(b.name)
                                                                                 : "";
                EXPECT_EQ(printed(), expected) << b.name << " context " << context << " access " << on;
            }
        }
    }
}

TEST(PcbusFamily, AFailedWorkRecordAllocationIsReportedAndLeavesUserDataEmpty) {
    for (const Valid &b : blocks()) {
        WatchHeap watch(b.name);
        pluginHeapFailNext();
        Block failed(b.name, b.params);
        ASSERT_TRUE(failed.setup.ok) << b.name;
        EXPECT_STREQ(failed.h->error(), "Memory Allocation Error\n") << b.name;
        EXPECT_EQ(failed.S()->userData, nullptr) << b.name;
        EXPECT_EQ(pluginHeapCalls(), 1) << b.name;
        EXPECT_EQ(pluginHeapLive(), 0) << b.name;

        Block ok(b.name, b.params);
        EXPECT_EQ(ok.h->error(), nullptr) << b.name;
        EXPECT_NE(ok.S()->userData, nullptr) << b.name;
        EXPECT_EQ(pluginHeapLive(), 1) << b.name;
        EXPECT_EQ(ok.flag(PLX_FLAG_END_RUN), "") << b.name;
        EXPECT_EQ(ok.S()->userData, nullptr) << b.name;
        EXPECT_EQ(pluginHeapLive(), 0) << b.name;
    }
}

// The framework's own record gets no mdlEndRun: its work record is made (so that a
// failure is still found) and returned before the call ends, also when the set-up
// fails for want of memory.
TEST(PcbusFamily, ACommandLineCallLeavesNoWorkRecordBehind) {
    for (const Valid &b : blocks()) {
        for (bool failAllocation : {false, true}) {
            WatchHeap watch(b.name);
            if (failAllocation) pluginHeapFailNext();
            hostsim::CallResult r = commandLine(b.name, b.params);
            ASSERT_TRUE(r.ok) << b.name << ": " << r.error;
            std::vector<double> sizes = sizeColumn(r);
            EXPECT_EQ(sizes[kNumSFcnParams], static_cast<double>(b.params.size())) << b.name;
            EXPECT_EQ(sizes[b.source ? kNumOutputs : kNumInputs], 1) << b.name;
            EXPECT_EQ(pluginHeapCalls(), 1) << b.name;
            EXPECT_EQ(pluginHeapLive(), 0) << b.name;
        }
    }
}

TEST(PcbusFamily, ALaterSetUpReusesTheWorkRecord) {
    for (const Valid &b : blocks()) {
        WatchHeap watch(b.name);
        Block blk(b.name, b.params);
        void *first = blk.S()->userData;
        ASSERT_NE(first, nullptr) << b.name;
        EXPECT_TRUE(blk.h->setup(blk.p).ok) << b.name;
        EXPECT_EQ(blk.S()->userData, first) << b.name;
        EXPECT_EQ(pluginHeapCalls(), 1) << b.name;
        EXPECT_EQ(pluginHeapLive(), 1) << b.name;
    }
}

TEST(PcbusFamily, RefusedPortAccessLeavesAMessageAndTouchesNoPort) {
    for (const Valid &b : blocks()) {
        boardsim::BoardConfig refusing;
        refusing.refuseErrno = EACCES;
        freshBoard(refusing);
        printed();
        Block blk(b.name, b.params);
        ASSERT_EQ(blk.h->error(), nullptr) << b.name;
        if (b.source) blk.out().assign(blk.out().size(), 7.5);
        const std::string refusal =
            std::string(b.name) + ": no access to I/O ports 0x300..0x30b: " + std::strerror(EACCES);
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), b.touchesAtStart ? refusal : "") << b.name;
        // No enabled note when the start could not reach the board.
        EXPECT_EQ(printed(), b.touchesAtStart ? "" : enabledNote(b.name)) << b.name;
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), refusal) << b.name;
        blk.h->clearError();
        if (b.source) {
            EXPECT_EQ(blk.out(), std::vector<double>(1, 7.5)) << b.name;
        }
        const bool writesAtEnd = !b.source;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), writesAtEnd ? refusal : "") << b.name;
        EXPECT_EQ(blk.S()->userData, nullptr) << b.name;
        EXPECT_EQ(accesses(), std::vector<std::string>{}) << b.name;
        EXPECT_EQ(printed(), "") << b.name;
    }
    freshBoard();
}

// The port was sized at set-up; a Number of channels raised since then serves only
// the port's elements (the sanitizer build also sees every element touched).
TEST(PcbusFamily, ChannelsRaisedDuringARunStayWithinThePort) {
    for (const Valid &b : blocks()) {
        boardsim::BoardConfig prompt;
        prompt.busyPolls = 0;
        freshBoard(prompt);
        Block blk(b.name, b.params);
        ASSERT_EQ(blk.h->error(), nullptr) << b.name;
        blk.setParam(b.channels, {static_cast<double>(b.maxChannels)});
        if (!b.source) blk.in().assign(1, 5.0);
        EXPECT_EQ(blk.flag(PLX_FLAG_START_PARAMETERS), "") << b.name;
        freshBoard(prompt);
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "") << b.name;
        const std::vector<std::string> oneChannel =
            b.name == std::string("pbvo")   ? std::vector<std::string>{access('w', 0x304, 0xf0), access('w', 0x305, 0xff)}
            : b.name == std::string("pbbo") ? std::vector<std::string>{access('w', 0x303, 0x01)}
            : b.name == std::string("pbvi")
                ? std::vector<std::string>{access('w', 0x300, 0), access('r', 0x308, 0), access('r', 0x300, 0),
                                           access('r', 0x301, 0x80)}
                : std::vector<std::string>{access('r', 0x303, 0)};
        EXPECT_EQ(accesses(), oneChannel) << b.name;
        EXPECT_EQ(b.source ? blk.out().size() : blk.in().size(), 1u) << b.name;
        // Lowered to nothing, the block serves no channel at all.
        blk.setParam(b.channels, {0.0});
        freshBoard();
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "") << b.name;
        EXPECT_EQ(accesses(), b.name == std::string("pbbo") ? std::vector<std::string>{access('w', 0x303, 0)}
                              : b.name == std::string("pbbi") ? std::vector<std::string>{access('r', 0x303, 0)}
                                                              : std::vector<std::string>{})
            << b.name;
    }
}

// After the end of a run the block has no work record until it is set up again: a
// call that would reach the board says so and touches nothing.
TEST(PcbusFamily, WithoutAWorkRecordNoPortIsTouched) {
    for (const Valid &b : blocks()) {
        freshBoard();
        Block blk(b.name, b.params);
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << b.name;
        freshBoard();
        const std::string message = std::string(b.name) +
                                    ": no work record: the block was not set up for this run (mdlInitializeSizes)\n";
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), message) << b.name;
        blk.h->clearError();
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << b.name;
        EXPECT_EQ(accesses(), std::vector<std::string>{}) << b.name;
    }
}

}  // namespace
