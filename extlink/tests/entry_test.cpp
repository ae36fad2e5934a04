// tgtlink's entry: the usage text, the record size check, and the action loop's
// handling of the request bits and of the status the record arrives with.
#include "extlink/tests/link_fixture.h"

namespace extlink::testing {
namespace {

// Output is compared whole with this text, so one extra line printed by an action would fail the
// test.
const char *const kUsage =
    "This external plx file is used by Orvinta in external mode\n"
    "for communicating with KGX targets using interprocess communications.\n";

const char *const kSizeMismatch =
    "\nThe size of the 'ExternalSim' structure passed by ORVINTA and the size of the structure "
    "used by ext_main are not consistent.  The plx file is either out of date or built with "
    "structure alignment not equal to 8.  Make sure that the external mode plx file was built "
    "using the include file: <veltraneroot>/kgx/ext_mode/extsim\n.";

using EntryTest = LinkTest;

// Only an output count of -1 marks an external mode call. The value -2 is in the list to show that
// not every negative count is taken for one.
TEST_F(EntryTest, ACallThatIsNotExternalModePrintsTheUsageOnly) {
    for (int nlhs : {0, 1, 2, -2}) {
        Listener listener;
        SimRecord r;
        r.prepare(EXTSIM_ACTION_CONNECT);
        r.sim.recordSize = 7;  // would be refused if the record were read
        // A copy of the full record, so that a write to any field during the call shows in the
        // comparison.
        const ExternalSim before = r.sim;
        Args args = target(listener.port());
        // In external mode the record travels in the place of the result array, hence the cast.
        // With these counts the entry must not look through the pointer as a record at all.
        auto result = link.call(nlhs, reinterpret_cast<hxArray **>(&r.sim),
                                static_cast<int>(args.list.size()), args.list.data());
        EXPECT_TRUE(result.ok) << nlhs << ": " << result.error;
        EXPECT_EQ(hostsim::takeOutput(), kUsage) << nlhs;
        EXPECT_EQ(std::memcmp(&before, &r.sim, sizeof before), 0) << nlhs;
        EXPECT_FALSE(listener.connectionPending()) << nlhs;
    }
}

TEST_F(EntryTest, ARecordOfAnotherSizeIsRefusedBeforeAnyAction) {
    // Pins the layout to 1104 bytes with 8-byte pointers and 1080 with 4-byte ones, so 1076 below
    // is wrong on both.
    ASSERT_EQ(static_cast<int32_t>(sizeof(ExternalSim)), sizeof(void *) == 4 ? 1080 : 1104);
    // The sizes lie on both sides of the right one, because the check is for equality: a larger
    // record is refused like a smaller one.
    for (int32_t size : {1076, 0, -1, static_cast<int32_t>(sizeof(ExternalSim)) + 8}) {
        Listener listener;
        SimRecord r;
        std::strcpy(r.sim.message, "as it was");
        r.prepare(EXTSIM_ACTION_CONNECT | EXTSIM_ACTION_CLOSE);
        // Written after prepare, so the wrong size is what reaches the entry.
        r.sim.recordSize = size;
        Args args = target(listener.port());
        auto result = link.call(-1, reinterpret_cast<hxArray **>(&r.sim),
                                static_cast<int>(args.list.size()), args.list.data());
        EXPECT_FALSE(result.ok) << size;
        // The refusal is raised as an error of the call and not through the record, whose layout
        // cannot be relied on; status and message therefore stay as they were.
        EXPECT_EQ(result.error, kSizeMismatch) << size;
        EXPECT_EQ(r.sim.status, 0) << size;
        EXPECT_EQ(r.message(), "as it was") << size;
        EXPECT_FALSE(listener.connectionPending()) << size;
        EXPECT_EQ(hostsim::takeOutput(), "") << size;
    }
}

TEST_F(EntryTest, RequestsWithoutKnownActionBitsDoNothing) {
    // The three known requests use the lowest three bits. 8 is the first bit above them and
    // 0xFFFFFFF8 sets all the others together, so an unknown bit neither starts an action nor
    // raises an error.
    for (uint32_t bits : {0u, 8u, 0x10u, 0x80000000u, 0xFFFFFFF8u}) {
        Listener listener;
        SimRecord r;
        // Verbosity 1 is passed so that a connect started by mistake would also show in the
        // output.
        auto result = act(r, bits, target(listener.port(), 1));
        EXPECT_TRUE(result.ok) << bits;
        EXPECT_EQ(r.sim.status, 0) << bits;
        EXPECT_EQ(r.message(), "") << bits;
        EXPECT_EQ(hostsim::takeOutput(), "") << bits;
        EXPECT_FALSE(listener.connectionPending()) << bits;
    }
}

TEST_F(EntryTest, ARecordArrivingWithAFailedStatusGetsNoAction) {
    // Both signs are tried because any status other than 0 counts as failed, and the loop checks
    // it before the first action, not only between actions.
    for (int32_t status : {-1, 1}) {
        Listener listener;
        SimRecord r;
        r.sim.status = status;
        auto result = act(r, EXTSIM_ACTION_CONNECT | EXTSIM_ACTION_DOWNLOAD | EXTSIM_ACTION_CLOSE,
                          target(listener.port(), 1));
        EXPECT_TRUE(result.ok);
        // The status is handed back unchanged. A caller that wants a later close to run has to set
        // it to 0 first.
        EXPECT_EQ(r.sim.status, status);
        EXPECT_EQ(r.message(), "");
        EXPECT_EQ(hostsim::takeOutput(), "");
        EXPECT_FALSE(listener.connectionPending());
    }
}

}  // namespace
}  // namespace extlink::testing
