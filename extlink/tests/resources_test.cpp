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
    const ClosedPort closed;
    SimRecord f({1.0}, {0});
    act(f, kConnect, target(closed.port()));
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
    act(r, kConnect, target(first.port(), 0));
    ASSERT_EQ(r.sim.status, 0) << r.message();

    // Its arguments are still checked, and a bad one ends the call as always.
    Listener second;
    auto raised = act(r, kConnect, Args("127.0.0.1", 2, second.port()));
    EXPECT_FALSE(raised.ok);
    EXPECT_EQ(raised.error, "Second argument, verbosity, must be 1 or 0.");
    EXPECT_EQ(r.sim.status, 0);

    act(r, kConnect, target(second.port(), 1));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(),
              "A connection to the real-time target is already open. Close it before connecting "
              "again.\n");
    EXPECT_FALSE(second.connectionPending());
    EXPECT_EQ(locks(), 1);
    EXPECT_EQ(hostsim::takeOutput(), "");

    // The open connection is untouched, verbosity included, and still serves.
    r.sim.status = 0;
    r.indices = {0};
    act(r, kDownload);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    act(r, kDownload | kClose);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(hostsim::takeOutput(), "");
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(first.finish().size(), 8u + 8 + 2 * (8 + 12) + 8);
}

TEST_F(ResourcesTest, AConnectAfterAFailedHandshakeQuietlyReleasesWhatItKept) {
    // The checksum block is cut short: the socket, the buffer and the lock stay held.
    bool oldEnded = false;
    FakeTarget old([&](Peer &p) {
        p.read(8);
        p.send(cat({header(1, 0, 0, 8), Bytes(10, 0)}));
        oldEnded = p.awaitClose();
    });
    SimRecord r({1.0}, {});
    act(r, kConnect, target(old.port(), 1));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(locks(), 1);
    hostsim::takeOutput();

    // The new connect sends nothing on the old connection and prints only its own lines.
    FakeTarget fresh(session({0}));
    r.sim.status = 0;
    act(r, kConnect | kClose, target(fresh.port(), 1));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(hostsim::takeOutput().rfind("target name       : 127.0.0.1\n", 0), 0u);
    EXPECT_EQ(old.finish().size(), 8u);  // CONNECTION alone
    EXPECT_TRUE(oldEnded);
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

// A record the handshake cannot use fails at the step that needs what it lacks, after
// the exchange the target sees as always, and the connection waits for the close.
TEST_F(ResourcesTest, ARecordWithoutAUsableCountOrChecksumFailsItsHandshake) {
    struct Case {
        const char *name;
        int32_t paramCount;
        bool checksum;
        const char *message;
        int locksAfter;
    };
    const Case cases[] = {
        {"count -1", -1, true, "Not enough heap space to hold parameter array.\n", 0},
        {"lowest count", INT32_MIN, true, "Not enough heap space to hold parameter array.\n", 0},
        {"no checksum", 1, false, "The record carries no model checksum.\n", 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        bool closeOnTheSameConnection = false;
        FakeTarget fake([&](Peer &p) {
            p.read(8);
            p.send(connResponse(false, 8));
            const Bytes next = p.read(8);
            closeOnTheSameConnection = next.size() == 8 && next[0] == 4;
            p.awaitClose();
        });
        SimRecord r({1.0}, {0});
        r.prepare(kConnect);
        r.sim.paramCount = tc.paramCount;
        if (!tc.checksum) r.sim.checksum = nullptr;
        Args args = target(fake.port(), 1);
        auto result = link.call(-1, reinterpret_cast<hxArray **>(&r.sim),
                                static_cast<int>(args.list.size()), args.list.data());
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(r.sim.status, -1);
        EXPECT_EQ(r.message(), tc.message);
        EXPECT_EQ(locks(), tc.locksAfter);
        const std::string out = hostsim::takeOutput();
        EXPECT_NE(out.find("sending CONNECTION message.\n"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - std::strlen("target real size(bytes) : 8\n")),
                  "target real size(bytes) : 8\n");
        r.sim.status = 0;
        act(r, kClose);
        EXPECT_EQ(r.sim.status, 0) << r.message();
        EXPECT_EQ(locks(), 0);
        EXPECT_EQ(fake.finish().size(), 16u);  // CONNECTION, CLOSE
        EXPECT_TRUE(closeOnTheSameConnection);
    }
}

// A record with nothing but its size and request still meets the connect action's
// own checks, in their order, before anything needs the record's pointers.
TEST_F(ResourcesTest, ABareRecordMeetsTheConnectChecksFirst) {
    struct Case {
        const char *name;
        Args args;
        const char *raised;   // plxErrMsgTxt text, or null
        const char *message;  // else the record's message
    };
    const ClosedPort closed;
    Case cases[] = {
        {"verbosity 2", Args("127.0.0.1", 2, 300), "Second argument, verbosity, must be 1 or 0.", nullptr},
        {"port 80", Args("127.0.0.1", 0, 80), "Third argument, TCP port, must be in the range 256 to 65535.",
         nullptr},
        {"name a number", std::move(Args().add(hostsim::makeScalar(1))), "Could not convert string data.",
         nullptr},
        {"unresolvable name", Args("no..such..target", 1, 300), nullptr, "gethostbyname() call failed.\n"},
        {"nothing listening", Args("127.0.0.1", 0, closed.port()), nullptr,
         "Unable to establish a TCP connection to the real-time target with network name "
         "'127.0.0.1'. Verify that your real-time target is serving on port '"},
    };
    for (Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        ExternalSim sim{};
        sim.recordSize = sizeof sim;
        sim.actionBits = kConnect;
        auto result = link.call(-1, reinterpret_cast<hxArray **>(&sim),
                                static_cast<int>(tc.args.list.size()), tc.args.list.data());
        if (tc.raised) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, tc.raised);
            EXPECT_EQ(sim.status, 0);
        } else {
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(sim.status, -1);
            EXPECT_EQ(std::string(sim.message).rfind(tc.message, 0), 0u) << sim.message;
        }
        EXPECT_EQ(locks(), 0);
    }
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
