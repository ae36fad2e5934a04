// Host calls: each flag reaches the callback its interface's table names, with the
// record's vectors as arguments, or leaves the table's message in the error status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "hostsim/runtime/host_record.h"
#include "tests/support/recording_writer.h"

using namespace hostsim;

namespace {

// Expected texts are built with the same "%p" form that the printed addresses are compared
// against, so no address is ever written out by hand. A 64-bit address needs far fewer than 32
// characters, and snprintf would cut a longer text instead of overrunning buf.
std::string ptr(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// The message expected for a flag with no usable table entry, as opposed to "Unexpected call to
// ...", which is expected when the entry exists but the slot it uses is null.
const char *const kInvalid = "Invalid flag encountered in orvinta";
const char *const kVarHit = "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT "
                            "and add a mdlGetTimeOfNextVarHit routine";

// A block set up through the command-line path with a reference to a host record.
struct Block {
    // The order of these members matters: they are initialized as declared, plugin is a reference
    // obtained from loader, and host's setup needs plugin. Destruction runs the other way, so host
    // goes before the loader that supplied the plugin.
    Loader loader{{VA_BIN_DIR}};
    Plugin &plugin;
    RecordingHostRecord host;
    explicit Block(const char *name, std::vector<double> sizes = {})
        : plugin(loader.load(name)), host(name, params(sizes)) {
        // Setup prints through the same output that run() collects. Taking that text here and
        // dropping it leaves the first run() with only what its own flag printed.
        CallResult r = host.setup(plugin);
        EXPECT_TRUE(r.ok) << r.error;
        takeOutput();
    }
    // Empty sizes give a block with no parameter at all, not one with an empty row; otherwise the
    // whole list becomes a single row parameter.
    static std::vector<ArrayPtr> params(const std::vector<double> &sizes) {
        std::vector<ArrayPtr> v;
        if (!sizes.empty()) v.push_back(makeRow(sizes));
        return v;
    }
    // Runs the flag on a fresh error status; returns what the block printed and
    // the message left in the record ("" for none).
    std::pair<std::string, std::string> run(double flag) {
        // Without this, a message left by an earlier flag would be read again as the result of
        // this one. The call result stays ok even for a refused flag: a refusal shows only in the
        // record's error text, which is why both are looked at.
        host.clearError();
        CallResult r = host.flag(plugin, flag);
        EXPECT_TRUE(r.ok) << r.error;
        return {takeOutput(), host.error() ? host.error() : ""};
    }
};

TEST(VectorHostCall, FlagsReachTheirCallbacksWithTheRecordsVectors) {
    // Sizes: 2 continuous states, 3 outputs, 4 inputs.
    Block b("testvec", {0, 2, 2, 3, 3, 4});
    // The addresses are read after setup and used for every case below, so the cases also require
    // that no flag moves the record or its vectors.
    BlockRecord *S = b.host.record();
    std::string s = ptr(S), x = ptr(S->states), u = ptr(S->inputs), y = ptr(S->outputs),
                dx = ptr(S->derivatives);
    // Each row gives a flag, the text the callback prints and the message left; in every row one
    // of the two is empty. The odd values test the conversion to an integer: -104 must not be
    // taken for 104, and NaN and 1e12 have no 32-bit integer value, so they must end as invalid
    // flags.
    struct Case {
        double flag;
        std::string printed, message;
    } const cases[] = {
        {101, "mdlSampleTimes S=" + s + "\n", ""},
        {101.9, "mdlSampleTimes S=" + s + "\n", ""},  // truncated toward zero
        {102, "mdlInitializeConditions x=" + x + " S=" + s + "\n", ""},
        {103, "", kVarHit},
        {104, "mdlComputeOutputs y=" + y + " x=" + x + " u=" + u + " S=" + s + " tid=0\n", ""},
        {105, "mdlStepUpdate x=" + x + " u=" + u + " S=" + s + " tid=0\n", ""},
        {106, "mdlStateDerivatives dx=" + dx + " x=" + x + " u=" + u + " S=" + s + " tid=0\n", ""},
        {107, "mdlEndRun S=" + s + "\n", ""},
        {108, "", kInvalid},  // although the zero-crossings slot is filled
        {109, "", "Unexpected call to mdlGetInputPortWidth"},
        {110, "", "Unexpected call to mdlGetOutputPortWidth"},
        {111, "", "Unexpected call to mdlSetWorkWidths"},
        {112, "mdlCheckParameters S=" + s + "\n", ""},
        {100, "", kInvalid},
        {113, "", kInvalid},
        {117, "", kInvalid},
        {119, "", kInvalid},
        {0, "", kInvalid},
        {-104, "", kInvalid},
        {std::nan(""), "", kInvalid},
        {1e12, "", kInvalid},
    };
    for (const Case &c : cases) {
        auto [printed, message] = b.run(c.flag);
        EXPECT_EQ(printed, c.printed) << "flag " << c.flag;
        EXPECT_EQ(message, c.message) << "flag " << c.flag;
    }
}

// Doubling makes both directions visible: the result is right only if the stored width came in as
// the argument and the return value was written back.
int32_t doubledWidth(BlockRecord *, int32_t width) { return 2 * width; }
// The slot is a plain function pointer and cannot carry state, so the callback counts in a
// variable at namespace scope.
int32_t setWorkWidthsCalls = 0;
void countSetWorkWidths(BlockRecord *) { ++setWorkWidthsCalls; }

TEST(VectorHostCall, SlotFlagsCallWhatTheSlotHolds) {
    Block b("testvec");
    BlockRecord *S = b.host.record();
    S->mdlGetInputPortWidth = doubledWidth;
    S->mdlGetOutputPortWidth = doubledWidth;
    S->mdlSetWorkWidths = countSetWorkWidths;
    // This field is both input and output of the two width flags. Flag 109 turns 3 into 6, and
    // flag 110 starts from that stored 6 and leaves 12.
    S->sizes.portArgument.value = 3;
    EXPECT_EQ(b.run(109).second, "");
    EXPECT_EQ(S->sizes.portArgument.value, 6);
    EXPECT_EQ(b.run(110).second, "");
    EXPECT_EQ(S->sizes.portArgument.value, 12);
    EXPECT_EQ(b.run(111).second, "");
    EXPECT_EQ(setWorkWidthsCalls, 1);

    // Comparing the whole pair also proves that nothing was printed, so the callback did not run
    // by some other way before the message was stored.
    S->mdlCheckParameters = nullptr;
    EXPECT_EQ(b.run(112), std::make_pair(std::string(), std::string("Unexpected call to mdlCheckParameters")));
    // Table entries that name the block's callback do not look at the slot.
    S->mdlSampleTimes = nullptr;
    EXPECT_EQ(b.run(101).first, "mdlSampleTimes S=" + ptr(S) + "\n");
}

TEST(PortHostCall, FlagsOfABlockWithEveryOptionalCallback) {
    Block b("testport");
    std::string s = ptr(b.host.record());
    // The same flag can end differently here than in testvec: 105, 106, 109 and 110 are invalid
    // for this block, while 117 and 119 now reach callbacks. Flags 113 to 116 have entries but
    // null slots, hence their named messages. 117.5 is cut to 117.
    struct Case {
        double flag;
        std::string printed, message;
    } const cases[] = {
        {101, "mdlSampleTimes S=" + s + "\n", ""},
        {102, "mdlInitializeConditions S=" + s + "\n", ""},
        {103, "", kVarHit},
        {104, "mdlComputeOutputs S=" + s + " tid=0\n", ""},
        {107, "mdlEndRun S=" + s + "\n", ""},
        {111, "mdlSetWorkWidths S=" + s + "\n", ""},
        {112, "mdlCheckParameters S=" + s + "\n", ""},
        {113, "", "Unexpected call to mdlSetInputPortDataType"},
        {114, "", "Unexpected call to mdlSetOutputPortDataType"},
        {115, "", "Unexpected call to mdlSetInputPortWidth"},
        {116, "", "Unexpected call to mdlSetOutputPortWidth"},
        {117, "mdlStartParameters S=" + s + "\n", ""},
        {117.5, "mdlStartParameters S=" + s + "\n", ""},
        {119, "mdlKGX S=" + s + " result=1\n", ""},
        {105, "", kInvalid},
        {106, "", kInvalid},
        {108, "", kInvalid},
        {109, "", kInvalid},
        {110, "", kInvalid},
        {118, "", kInvalid},
        {120, "", kInvalid},
    };
    for (const Case &c : cases) {
        auto [printed, message] = b.run(c.flag);
        EXPECT_EQ(printed, c.printed) << "flag " << c.flag;
        EXPECT_EQ(message, c.message) << "flag " << c.flag;
    }
    // Flag 119 reached the host's writer through the slot's callback.
    ASSERT_EQ(b.host.writer().calls.size(), 1u);
    // The assertion above ends the test when the list is empty, so index 0 exists. A size of
    // exactly one also shows that no other flag in the table wrote anything.
    EXPECT_EQ(b.host.writer().calls[0].text, "testport");
}

TEST(PortHostCall, OptionalFlagsAreInvalidInABlockWithoutThem) {
    // Two kinds of absence are told apart: 102 and 117 are invalid flags for this block, while 111
    // and 112 are still known and fail only because their slots are null.
    Block b("testportmin");
    EXPECT_EQ(b.run(102).second, kInvalid);
    EXPECT_EQ(b.run(117).second, kInvalid);
    EXPECT_EQ(b.run(111).second, "Unexpected call to mdlSetWorkWidths");
    EXPECT_EQ(b.run(112).second, "Unexpected call to mdlCheckParameters");
}

TEST(PortHostCall, ClearedSlotGivesTheUnexpectedCallMessageAndRunsNothing) {
    Block b("testport");
    BlockRecord *S = b.host.record();
    // The slots are cleared after setup, so the block still offers these flags. That is why 117
    // and 102 give the named message here but the invalid-flag message in testportmin.
    S->mdlStartParameters = nullptr;
    S->mdlInitializeConditions.port = nullptr;
    S->mdlKGX = nullptr;
    EXPECT_EQ(b.run(117), std::make_pair(std::string(), std::string("Unexpected call to mdlStartParameters")));
    EXPECT_EQ(b.run(102), std::make_pair(std::string(), std::string("Unexpected call to mdlInitializeConditions")));
    EXPECT_EQ(b.run(119), std::make_pair(std::string(), std::string("Unexpected call to mdlKGX")));
}

std::vector<std::string> widthCalls;
// One recorder serves both the input and the output slot; the order of the entries tells which
// flag made which call.
void recordSetWidth(BlockRecord *, int32_t port, int32_t width) {
    widthCalls.push_back(std::to_string(port) + ":" + std::to_string(width));
}

TEST(PortHostCall, PortWidthFlagsPassThePortIndexAndTheExtensionsWidth) {
    Block b("testport");
    BlockRecord *S = b.host.record();
    S->mdlSetInputPortWidth = recordSetWidth;
    S->mdlSetOutputPortWidth = recordSetWidth;
    // The port index comes from the record's sizes and the width from the host's extension. The
    // two values differ in each call, so swapped arguments would show as "7:1" instead of "1:7".
    S->sizes.portArgument.value = 1;
    b.host.extension().portWidthArgument.value = 7;
    EXPECT_EQ(b.run(115).second, "");
    S->sizes.portArgument.value = 0;
    b.host.extension().portWidthArgument.value = 4;
    EXPECT_EQ(b.run(116).second, "");
    EXPECT_EQ(widthCalls, (std::vector<std::string>{"1:7", "0:4"}));
}

TEST(HostCall, MessagesLandInTheRootRecord) {
    Block child("testport");
    HostRecord root("root", {});
    // Once the child points to another root, its own error stays null and the text is found in
    // root. The flag is therefore sent directly: run() reads only the child's error and would
    // report no message.
    child.host.record()->rootRecord = root.record();
    child.host.flag(child.plugin, 108);
    EXPECT_EQ(child.host.error(), nullptr);
    ASSERT_NE(root.error(), nullptr);
    EXPECT_STREQ(root.error(), kInvalid);
}

TEST(HostCall, DefaultZeroCrossingsSlotStoresItsMessage) {
    Block b("testvec");
    BlockRecord *S = b.host.record();
    ASSERT_NE(S->mdlZeroCrossings, nullptr);
    // Flag 108 is refused without looking at this slot, so the default callback can be reached
    // only by calling it directly. The null check before it must be an ASSERT, since going on
    // would call through null.
    S->mdlZeroCrossings(S);
    EXPECT_STREQ(b.host.error(), "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS "
                                 "and have a mdlZeroCrossings routine");
    b.host.clearError();
    S->mdlGetTimeOfNextVarHit(S);
    EXPECT_STREQ(b.host.error(), kVarHit);
}

}  // namespace
