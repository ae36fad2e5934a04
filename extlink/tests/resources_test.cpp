// What the link holds and when: downloads and closes without a connection, a second
// connect while one is open, download lists the connection cannot carry, and a
// target that vanishes under a host that keeps SIGPIPE's default action.
#include <gmock/gmock.h>
#include <signal.h>

#include <functional>

#include "extlink/tests/link_fixture.h"

namespace extlink::testing {
namespace {

constexpr uint32_t kConnect = EXTSIM_ACTION_CONNECT;
constexpr uint32_t kDownload = EXTSIM_ACTION_DOWNLOAD;
constexpr uint32_t kClose = EXTSIM_ACTION_CLOSE;

const char *const kNotConnected =
    "No connection to the real-time target is open. Connect before downloading parameters.\n";

// Handshake, then one answered download per payload size, then the close.
FakeTarget::Script session(std::vector<std::size_t> payloads) {
    return [=](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8));
        for (std::size_t payload : payloads) {
            p.read(8 + payload);
            p.send(kPdlResponse);
        }
        p.awaitClose();
    };
}

using ResourcesTest = LinkTest;

TEST_F(ResourcesTest, DownloadAndCloseWithoutAConnection) {
    SimRecord r({1.0, 2.0}, {0, 1});
    act(r, kDownload);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), kNotConnected);

    // A close with nothing open has nothing to release and succeeds quietly.
    SimRecord c;
    act(c, kClose, {});
    EXPECT_EQ(c.sim.status, 0);
    EXPECT_EQ(c.message(), "");
    EXPECT_EQ(locks(), 0);

    // Nor does a connect that failed leave anything to use or release.
    SimRecord f({1.0}, {0});
    act(f, kConnect, target(unusedPort()));
    EXPECT_EQ(f.sim.status, -1);
    f.sim.status = 0;
    act(f, kDownload);
    EXPECT_EQ(f.message(), kNotConnected);
    f.sim.status = 0;
    act(f, kClose);
    EXPECT_EQ(f.sim.status, 0);
    EXPECT_EQ(locks(), 0);
}

TEST_F(ResourcesTest, AfterTheCloseNothingIsUsedOrReleasedAgain) {
    FakeTarget fake(session({0}));
    SimRecord r({1.0}, {});
    act(r, kConnect | kClose, target(fake.port(), 1));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    hostsim::takeOutput();
    act(r, kClose | kDownload);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), kNotConnected);
    r.sim.status = 0;
    act(r, kClose);
    EXPECT_EQ(r.sim.status, 0);
    EXPECT_EQ(hostsim::takeOutput(), "");  // no CLOSE is sent a second time
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(fake.finish().size(), 24u);  // CONNECTION, P_DOWNLOAD, one CLOSE
}

TEST_F(ResourcesTest, ASecondConnectWhileOneIsOpenIsRefused) {
    FakeTarget first(session({0, 12, 12}));
    SimRecord r({4.0}, {});
    act(r, kConnect, target(first.port()));
    ASSERT_EQ(r.sim.status, 0) << r.message();

    Listener second;
    act(r, kConnect, target(second.port()));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(),
              "A connection to the real-time target is already open. Close it before connecting "
              "again.\n");
    EXPECT_FALSE(second.connectionPending());
    EXPECT_EQ(locks(), 1);

    // The open connection is untouched and still serves.
    r.sim.status = 0;
    r.indices = {0};
    act(r, kDownload);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    act(r, kDownload | kClose);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(first.finish().size(), 8u + 8 + 2 * (8 + 12) + 8);
}

TEST_F(ResourcesTest, AConnectAfterAFailedHandshakeReleasesWhatItKept) {
    // The checksum block is cut short: the buffer and the lock stay held.
    bool oldClosed = false;
    FakeTarget old([&](Peer &p) {
        p.read(8);
        p.send(cat({header(1, 0, 0, 8), Bytes(10, 0)}));
        const Bytes next = p.read(8);
        oldClosed = next.size() == 8 && next[0] == 4 && p.awaitClose();
    });
    SimRecord r({1.0}, {});
    act(r, kConnect, target(old.port()));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(locks(), 1);

    FakeTarget fresh(session({0}));
    r.sim.status = 0;
    act(r, kConnect | kClose, target(fresh.port()));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    old.finish();
    EXPECT_TRUE(oldClosed);  // the old connection got its CLOSE and was closed
    EXPECT_EQ(fresh.finish().size(), 24u);
    EXPECT_EQ(locks(), 0);
}

TEST_F(ResourcesTest, DownloadListsTheConnectionCannotCarryAreRefusedBeforeSending) {
    struct Case {
        const char *name;
        std::vector<double> values;  // the record's vector at the download
        std::vector<int32_t> indices;
        std::function<void(ExternalSim &)> tweak;
        const char *message;
    };
    const std::vector<double> three{1.0, 2.0, 3.0};
    const Case cases[] = {
        {"longer than the handshake's count", three, {0, 1, 2, 0}, nullptr,
         "Download count 4 is outside 0 to 3, the parameter count of the connected model.\n"},
        {"vector grown since the handshake", std::vector<double>(10, 1.0), {0, 1, 2, 3, 4}, nullptr,
         "Download count 5 is outside 0 to 3, the parameter count of the connected model.\n"},
        {"negative count", three, {}, [](ExternalSim &s) { s.downloadCount = -1; },
         "Download count -1 is outside 0 to 3, the parameter count of the connected model.\n"},
        {"index past the end", three, {0, 3}, nullptr,
         "Download index 3 at list position 1 is outside the parameter vector of 3 elements.\n"},
        {"negative index", three, {-1}, nullptr,
         "Download index -1 at list position 0 is outside the parameter vector of 3 elements.\n"},
        {"index past a shrunk vector", {1.0}, {0, 2}, nullptr,
         "Download index 2 at list position 1 is outside the parameter vector of 1 elements.\n"},
        {"no vector", three, {0}, [](ExternalSim &s) { s.paramValues = nullptr; },
         "Download of 1 parameters without a parameter vector or download list.\n"},
        {"no list", three, {0}, [](ExternalSim &s) { s.downloadIndices = nullptr; },
         "Download of 1 parameters without a parameter vector or download list.\n"},
    };
    FakeTarget fake(session({0}));
    SimRecord r(three, {});
    act(r, kConnect, target(fake.port(), 1));
    ASSERT_EQ(r.sim.status, 0) << r.message();
    hostsim::takeOutput();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        r.values = tc.values;
        r.indices = tc.indices;
        r.prepare(kDownload);
        if (tc.tweak) tc.tweak(r.sim);
        r.sim.status = 0;
        auto result = link.call(-1, reinterpret_cast<hxArray **>(&r.sim), 0, nullptr);
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(r.sim.status, -1);
        EXPECT_EQ(r.message(), tc.message);
        EXPECT_EQ(hostsim::takeOutput(), "");
    }
    r.sim.status = 0;
    act(r, kClose);
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(fake.finish().size(), 24u);  // nothing was sent for the refused lists
}

TEST_F(ResourcesTest, ARecordWithoutACountOrChecksumIsRefusedBeforeConnecting) {
    Listener listener;
    SimRecord r({1.0}, {});
    r.prepare(kConnect);
    r.sim.paramCount = -2;
    link.call(-1, reinterpret_cast<hxArray **>(&r.sim), 0, nullptr);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "The model's parameter count -2 is negative.\n");

    r.prepare(kConnect);
    r.sim.checksum = nullptr;
    r.sim.status = 0;
    link.call(-1, reinterpret_cast<hxArray **>(&r.sim), 0, nullptr);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "The record carries no model checksum.\n");
    EXPECT_FALSE(listener.connectionPending());
}

TEST_F(ResourcesTest, ATargetThatVanishesNeverRaisesSigpipe) {
    // This process keeps SIGPIPE's default action, which would end it.
    struct sigaction current{};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    ASSERT_EQ(current.sa_handler, SIG_DFL);

    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8));
        p.read(8);
        p.send(kPdlResponse);
        p.reset();
    });
    SimRecord r({1.0, 2.0}, {});
    act(r, kConnect, target(fake.port()));
    ASSERT_EQ(r.sim.status, 0) << r.message();
    fake.finish();

    r.indices = {0, 1};
    for (int i = 0; i < 3; ++i) {
        r.sim.status = 0;
        act(r, kDownload);
        EXPECT_EQ(r.sim.status, -1);
        EXPECT_THAT(r.message(),
                    ::testing::AnyOf("send() call failed on P_DOWNLOAD.\nEnsure target is still running\n",
                                     "recv() call failed on PDL_RESPONSE.\nEnsure target is still running\n"));
    }
    r.sim.status = 0;
    act(r, kClose);
    EXPECT_EQ(r.sim.status, 0);
    EXPECT_EQ(r.message(), "send() call failed on CLOSE.\nEnsure target is still running\n");
    EXPECT_EQ(locks(), 0);
}

}  // namespace
}  // namespace extlink::testing
