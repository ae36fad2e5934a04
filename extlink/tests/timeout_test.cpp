// A target that stops answering, through the real tgtlink.plx: every wait of the
// link runs out after its limit (10 s), the action fails with the message of the
// call that waited and the reason, and the simulator gets its thread back.
#include <chrono>

#include "extlink/tests/link_fixture.h"
#include "extlink/wire.h"

namespace extlink::testing {
namespace {

constexpr uint32_t kConnect = EXTSIM_ACTION_CONNECT;
constexpr uint32_t kClose = EXTSIM_ACTION_CLOSE;
constexpr const char *kTimedOut = "The wait for the target timed out after 10 s.\n";
// Far above the link's limit, far below forever.
constexpr auto kHangBound = std::chrono::seconds(40);

using Clock = std::chrono::steady_clock;
using TimeoutTest = LinkTest;

TEST_F(TimeoutTest, ATargetThatNeverAnswersTheHandshakeFailsTheConnect) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.awaitClose();
    });
    SimRecord r({1.0}, {0});
    const auto start = Clock::now();
    act(r, kConnect | kClose, target(fake.port()));
    EXPECT_LT(Clock::now() - start, kHangBound);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), std::string("recv() call failed on CONN_RESPONSE.\n") + kTimedOut);
    // The connection stays for the close action, as after any failed handshake.
    r.sim.status = 0;
    act(r, kClose);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(fake.finish(), cat({header(0), header(4)}));
}

TEST_F(TimeoutTest, ATargetThatTakesTheDownloadButNeverConfirmsFailsTheDownload) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8, {1, 2, 3, 4}));
        p.read(8 + 12);
        p.awaitClose();
    });
    SimRecord r({1.5}, {0}, {1, 2, 3, 4});
    const auto start = Clock::now();
    act(r, kConnect | kClose, target(fake.port()));
    EXPECT_LT(Clock::now() - start, kHangBound);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(),
              std::string("recv() call failed on PDL_RESPONSE.\nEnsure target is still running\n") + kTimedOut);
    EXPECT_EQ(locks(), 1);  // the connection is left as it was; the close was skipped
    r.sim.status = 0;
    act(r, kClose);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(locks(), 0);
    const Bytes wire = fake.finish();
    ASSERT_EQ(wire.size(), 8u + 8 + 12 + 8);
    EXPECT_EQ(wire[wire.size() - 8], CLOSE);  // the link's CLOSE came after the wait
}

TEST_F(TimeoutTest, ATargetThatNeverAnswersTheConnectFailsIt) {
    const FullListener dead;
    SimRecord r({1.0}, {0});
    const auto start = Clock::now();
    act(r, kConnect | kClose, target(dead.port()));
    EXPECT_LT(Clock::now() - start, kHangBound);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "Unable to establish a TCP connection to the real-time target with network name "
                           "'127.0.0.1'. Verify that your real-time target is serving on port '" +
                               std::to_string(dead.port()) + "'.\n" + kTimedOut);
    EXPECT_EQ(locks(), 0);
}

}  // namespace
}  // namespace extlink::testing
