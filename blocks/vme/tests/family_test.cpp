// What all eight VME blocks do alike, through the real plug-ins: the interface
// version, the flags they have no callback for, where their simulation notices
// appear, their refusal to write into storage the simulator did not supply, and
// which pointers the two work-record blocks take for their own.
#include <gtest/gtest.h>

#include "blocks/vme/board_work.h"
#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

struct Valid {
    const char *name;
    Params params;
    bool module;  // a multifunction module block (has mdlCheckParameters, prints a notice)
};

const std::vector<Valid> &blocks() {
    static const std::vector<Valid> all = {
        {"kqvo", {"0x1000", 10, 4, 0.001}, false},
        {"tlvo", {"0x2000", 5, 2, 0.002}, false},
        {"kqvi", {"0x3000", 2, 0, 8, 0.003}, false},
        {"tlvi", {"0x4000", 2, 4, 1, 0.004}, false},
        {"rzbits", {1, 0, 0.01}, true},
        {"rzvirq", {0, 3, 0, "1000"}, true},
        {"rzvi", {0.02}, true},
        {"rzvo", {0, 0.05}, true},
    };
    return all;
}

const char *const kModuleNotice =
    "\nThe I/O devices on your computer cannot be accessed from Orvinta.\n"
    "Hence, the ADC Module will behave like a ground block during simulation.\n\n";
const char *const kTargetNotice =
    "\nThe I/O devices on the target system cannot be accessed from Orvinta.\n"
    "The ADC Module will behave like a ground block during simulation.\n\n";

TEST(VmeFamily, EveryBlockStampsTheVectorInterfaceVersion) {
    for (const Valid &b : blocks()) {
        Block blk(b.name, b.params);
        ASSERT_TRUE(blk.setup.ok) << b.name << ": " << blk.setup.error;
        EXPECT_EQ(blk.sizes()[kVersion], 5200214) << b.name;
        EXPECT_EQ(blk.S()->sizes.version.value, 5200214) << b.name;
        EXPECT_EQ(blk.h->error(), nullptr) << b.name;
    }
}

TEST(VmeFamily, FlagsWithoutACallbackEndInTheFrameworksMessages) {
    struct Case {
        double flag;
        const char *message;  // for every block; null: see checkParameters
    };
    const Case cases[] = {
        {109, "Unexpected call to mdlGetInputPortWidth"},
        {110, "Unexpected call to mdlGetOutputPortWidth"},
        {111, "Unexpected call to mdlSetWorkWidths"},
        {112, nullptr},
        {103, "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
              "and add a mdlGetTimeOfNextVarHit routine"},
        {108, "Invalid flag encountered in orvinta"},
        {113, "Invalid flag encountered in orvinta"},
        {117, "Invalid flag encountered in orvinta"},
        {119, "Invalid flag encountered in orvinta"},
        {100, "Invalid flag encountered in orvinta"},
    };
    for (const Valid &b : blocks()) {
        for (const Case &c : cases) {
            Block blk(b.name, b.params);
            ASSERT_TRUE(blk.setup.ok) << b.name << ": " << blk.setup.error;
            std::string expected = c.message ? c.message
                                   : b.module ? ""  // the block's own check, which passes
                                              : "Unexpected call to mdlCheckParameters";
            EXPECT_EQ(blk.flag(c.flag), expected) << b.name << " flag " << c.flag;
        }
    }
}

TEST(VmeFamily, NoticesAppearOnlyWhileASimulationRuns) {
    for (const Valid &b : blocks()) {
        std::string name = b.name;
        const char *notice = !b.module ? "" : name == "rzvi" ? kTargetNotice : kModuleNotice;
        for (int32_t context : {PLX_CONTEXT_SIMULATION, PLX_CONTEXT_OWN_RECORD, PLX_CONTEXT_NAME_CHECK}) {
            Block blk(b.name, b.params);
            ASSERT_TRUE(blk.setup.ok) << b.name << ": " << blk.setup.error;
            blk.h->extension().callContext.value = context;
            hostsim::takeOutput();
            EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << b.name;
            // Printed at every start of a run that meets the condition.
            EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << b.name;
            std::string twice = context == PLX_CONTEXT_SIMULATION ? std::string(notice) + notice : "";
            EXPECT_EQ(hostsim::takeOutput(), twice) << b.name << " context " << context;
            EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << b.name;
        }
    }
}

TEST(VmeFamily, SetUpPrintsNothing) {
    for (const Valid &b : blocks()) {
        hostsim::takeOutput();
        Block blk(b.name, b.params);
        EXPECT_TRUE(commandLine(b.name, b.params).ok) << b.name;
        EXPECT_EQ(hostsim::takeOutput(), "") << b.name;
    }
}

TEST(VmeFamily, StorageTheSimulatorDidNotSupplyIsReportedNotWritten) {
    const std::string noStorage =
        "The simulator supplied no storage for the sample times or work vector of this block\n";
    for (const Valid &b : blocks()) {
        Block blk(b.name, b.params, {.allocate = false});
        ASSERT_TRUE(blk.setup.ok) << b.name << ": " << blk.setup.error;
        EXPECT_EQ(blk.flag(PLX_FLAG_SAMPLE_TIMES), noStorage) << b.name;
        blk.h->clearError();
        // With no signal vectors, the outputs and the end of a run have nothing to do.
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "") << b.name;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << b.name;
    }
    for (const char *name : {"kqvo", "kqvi"}) {
        Block blk(name, blocks()[name == std::string("kqvo") ? 0 : 2].params, {.allocate = false});
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), noStorage) << name;
    }
    for (const char *name : {"tlvo", "tlvi"}) {
        Block blk(name, blocks()[name == std::string("tlvo") ? 1 : 3].params, {.allocate = false});
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS),
                  "The simulator supplied no pointer work vector to hold the board work record\n")
            << name;
    }
}

// tlvo and tlvi own only the records they made: whatever else the simulator leaves
// in pwork entry 0 is overwritten or cleared, never freed (a free of it would abort
// the process, and the sanitizer build reports it).
TEST(VmeFamily, TheWorkEntryHoldsOnlyRecordsTheBlockMade) {
    for (const char *name : {"tlvo", "tlvi"}) {
        const Params &params = blocks()[name == std::string("tlvo") ? 1 : 3].params;
        Block blk(name, params);
        ASSERT_TRUE(blk.setup.ok) << name << ": " << blk.setup.error;
        std::vector<void *> &pwork = blk.h->pwork();
        ASSERT_EQ(pwork.size(), 1u) << name;
        double hostValue = 42.0;

        // Left there before the first start: replaced by a fresh record.
        pwork[0] = &hostValue;
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << name;
        ASSERT_NE(pwork[0], nullptr) << name;
        EXPECT_NE(pwork[0], &hostValue) << name;
        EXPECT_EQ(static_cast<const vme::BoardWork *>(pwork[0])->channelCount,
                  name == std::string("tlvo") ? 2 : 4)
            << name;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << name;
        EXPECT_EQ(pwork[0], nullptr) << name;

        // Left there at an end without a start: cleared.
        pwork[0] = &hostValue;
        EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "") << name;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << name;
        EXPECT_EQ(pwork[0], nullptr) << name;
        EXPECT_EQ(hostValue, 42.0) << name;

        // A record already released is not released again.
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << name;
        void *first = pwork[0];
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << name;
        pwork[0] = first;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << name;
        EXPECT_EQ(pwork[0], nullptr) << name;
        pwork[0] = first;
        EXPECT_EQ(blk.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << name;
        ASSERT_NE(pwork[0], nullptr) << name;
        EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "") << name;
    }
}

TEST(VmeFamily, EachBlockInstanceHasItsOwnWorkRecord) {
    for (const char *name : {"tlvo", "tlvi"}) {
        bool tlvo = name == std::string("tlvo");
        Block one(name, tlvo ? Params{"0x2000", 5, 1, 0.001} : Params{"0x4000", 1, 1, 3, 0.001});
        Block two(name, tlvo ? Params{"0x2000", 10, 3, 0.001} : Params{"0x4000", 2, 3, 8, 0.001});
        ASSERT_TRUE(one.setup.ok && two.setup.ok) << name;
        EXPECT_EQ(one.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << name;
        EXPECT_EQ(two.flag(PLX_FLAG_INITIALIZE_CONDITIONS), "") << name;
        ASSERT_NE(one.h->pwork()[0], two.h->pwork()[0]) << name;
        // Ending one run leaves the other block's record as it was.
        EXPECT_EQ(one.flag(PLX_FLAG_END_RUN), "") << name;
        EXPECT_EQ(one.h->pwork()[0], nullptr) << name;
        const auto *w = static_cast<const vme::BoardWork *>(two.h->pwork()[0]);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->channelCount, 3) << name;
        EXPECT_EQ(w->scale, tlvo ? 204.8 : 0.009765625) << name;
        EXPECT_EQ(two.flag(PLX_FLAG_END_RUN), "") << name;
        EXPECT_EQ(two.h->pwork()[0], nullptr) << name;
    }
}

TEST(VmeFamily, StepUpdateAndDerivativesLeaveTheRecordAlone) {
    for (const Valid &b : blocks()) {
        Block blk(b.name, b.params);
        ASSERT_TRUE(blk.setup.ok) << b.name;
        for (double &v : blk.h->outputs()) v = 3.5;
        for (double &v : blk.h->inputs()) v = 4.5;
        EXPECT_EQ(blk.flag(PLX_FLAG_UPDATE), "") << b.name;
        EXPECT_EQ(blk.flag(PLX_FLAG_DERIVATIVES), "") << b.name;
        for (double v : blk.h->outputs()) EXPECT_EQ(v, 3.5) << b.name;
        for (double v : blk.h->inputs()) EXPECT_EQ(v, 4.5) << b.name;
    }
}

}  // namespace
