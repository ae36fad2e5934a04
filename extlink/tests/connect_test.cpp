// The connect action: its right-hand arguments and their checks, the lookup, the
// address it connects to, and its printouts and failures before the handshake.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "extlink/tests/link_fixture.h"
#include "targetsim/launch.h"

namespace extlink::testing {
namespace {

// A call may carry both bits. The action loop walks them from the lowest up, so the connect, with
// the parameter download that follows its success, is over before the close starts.
constexpr uint32_t kConnect = EXTSIM_ACTION_CONNECT;
constexpr uint32_t kClose = EXTSIM_ACTION_CLOSE;

const char *const kVerbosityMessage = "Second argument, verbosity, must be 1 or 0.";
const char *const kPortMessage = "Third argument, TCP port, must be in the range 256 to 65535.";

// Must match the connect action's format character for character. The name is the one the lookup
// returned and the port is the truncated number, not the value the caller passed.
std::string refusedText(const std::string &name, int port) {
    return "Unable to establish a TCP connection to the real-time target with network name '" +
           name + "'. Verify that your real-time target is serving on port '" +
           std::to_string(port) + "'.\n";
}

// A plain handshake and an empty download, then the close.
void servePlainSession(Peer &p) {
    // The two 8-byte reads are the CONNECTION and P_DOWNLOAD headers. The second has no payload
    // behind it only when the record's download list is empty, so tests using this script pass {}
    // as the indices.
    p.read(8);
    p.send(connResponse(false, 8));
    p.read(8);
    p.send(kPdlResponse);
    p.awaitClose();
}

using ConnectTest = LinkTest;

// An argument error leaves the call through plxErrMsgTxt, so the action loop never gets a result
// to store: status stays 0, the message area keeps its old text and the close bit is not reached.
// The checks also come before the first printout and before the handshake takes the lock.
TEST_F(ConnectTest, ArgumentsOutsideTheirRangeEndTheCallWithTheirMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        Args args;
        const char *error;
    };
    auto verbosity = [](hostsim::ArrayPtr a) { return std::move(Args("127.0.0.1").add(std::move(a))); };
    // Verbosity is checked before the port, so a valid 0 goes in front to let the check reach the
    // array under test.
    auto port = [](hostsim::ArrayPtr a) {
        return std::move(Args("127.0.0.1", 0).add(std::move(a)));
    };
    // Values are truncated before the range check: 255.9 becomes 255 and is refused. NaN survives
    // truncation and fails both comparisons. The int32, complex, sparse and text rows hold values
    // or shapes that look acceptable, so it is their type that refuses them. The last two rows
    // stop at the name, before any later argument is looked at.
    Case cases[] = {
        {"verbosity 2", Args("127.0.0.1", 2), kVerbosityMessage},
        {"verbosity -1", Args("127.0.0.1", -1), kVerbosityMessage},
        {"verbosity NaN", Args("127.0.0.1", nan), kVerbosityMessage},
        {"verbosity Inf", Args("127.0.0.1", inf), kVerbosityMessage},
        {"verbosity 1-by-2", verbosity(hostsim::makeRow({1, 1})), kVerbosityMessage},
        {"verbosity empty", verbosity(hostsim::makeEmpty()), kVerbosityMessage},
        {"verbosity int32", verbosity(hostsim::makeInt32(1, 1, {1})), kVerbosityMessage},
        {"verbosity complex", verbosity(hostsim::makeComplex(1, 1, {1}, {0})), kVerbosityMessage},
        {"verbosity sparse", verbosity(hostsim::makeSparse(1, 1, {1})), kVerbosityMessage},
        {"verbosity text", verbosity(hostsim::makeText("1")), kVerbosityMessage},
        {"port 255", Args("127.0.0.1", 0, 255), kPortMessage},
        {"port 255.9", Args("127.0.0.1", 0, 255.9), kPortMessage},
        {"port 65536", Args("127.0.0.1", 0, 65536), kPortMessage},
        {"port -1", Args("127.0.0.1", 0, -1), kPortMessage},
        {"port NaN", Args("127.0.0.1", 0, nan), kPortMessage},
        {"port 1-by-2", port(hostsim::makeRow({300, 301})), kPortMessage},
        {"port int32", port(hostsim::makeInt32(1, 1, {300})), kPortMessage},
        {"port complex", port(hostsim::makeComplex(1, 1, {300}, {1})), kPortMessage},
        {"port text", port(hostsim::makeText("300")), kPortMessage},
        {"name a number", std::move(Args().add(hostsim::makeScalar(5))), "Could not convert string data."},
        {"name a number, with more", std::move(Args().add(hostsim::makeRow({1, 2})).add(hostsim::makeScalar(0))),
         "Could not convert string data."},
    };
    // The reference is not const because each case's arguments are moved into the call.
    for (Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        SimRecord r({1.0}, {0});
        std::strcpy(r.sim.message, "as it was");
        auto result = act(r, kConnect | kClose, std::move(tc.args));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, tc.error);
        EXPECT_EQ(r.sim.status, 0);
        EXPECT_EQ(r.message(), "as it was");
        EXPECT_EQ(locks(), 0);
        EXPECT_EQ(hostsim::takeOutput(), "");
    }
}

TEST_F(ConnectTest, AcceptedPortsAreTruncatedAndUsed) {
    // Nothing serves these loopback ports, so the connection is refused, naming the port.
    const std::pair<double, int> cases[] = {{256, 256}, {65535, 65535}, {300.8, 300}, {300.2, 300}};
    for (const auto &[given, used] : cases) {
        SimRecord r({1.0}, {0});
        act(r, kConnect, Args("127.0.0.1", 1, given));
        EXPECT_EQ(r.sim.status, -1) << given;
        EXPECT_EQ(r.message(), refusedText("127.0.0.1", used)) << given;
        EXPECT_EQ(hostsim::takeOutput(),
                  "target name       : 127.0.0.1\n"
                  "target IP address : 127.0.0.1\n"
                  "target TCP port   : " + std::to_string(used) + "\n")
            << given;
        EXPECT_EQ(locks(), 0);
    }
}

// Every value here is accepted, which the status of -1 proves: the call got as far as the refused
// connection instead of ending with an argument error. -0.5 truncates to -0.0, which equals 0, and
// 1.9 becomes 1. The target lines are printed before connecting, so output appears exactly when
// verbosity is 1.
TEST_F(ConnectTest, VerbosityIsTruncatedTowardZero) {
    const std::pair<double, bool> cases[] = {{0.7, false}, {1.9, true}, {-0.5, false}, {1, true}, {0, false}};
    const ClosedPort closed;
    for (const auto &[given, prints] : cases) {
        SimRecord r({1.0}, {0});
        act(r, kConnect, Args("127.0.0.1", given, closed.port()));
        EXPECT_EQ(r.sim.status, -1) << given;
        EXPECT_EQ(!hostsim::takeOutput().empty(), prints) << given;
    }
}

TEST_F(ConnectTest, ATargetGivenByNameOrByNumberIsReachedAtItsAddress) {
    // 127.10.0.5 has a zero byte inside: the address is copied by its length.
    const char *const addresses[] = {"127.10.0.5", "127.0.0.1"};
    for (const char *address : addresses) {
        FakeTarget fake(servePlainSession, address);
        SimRecord r({1.0}, {});
        act(r, kConnect | kClose, Args(address, 1, fake.port()));
        EXPECT_EQ(r.sim.status, 0) << r.message();
        EXPECT_TRUE(fake.connected());
        const std::string out = hostsim::takeOutput();
        // rfind with position 0 can match only at the start, so this tests a prefix; the port and
        // progress lines that follow are left open.
        EXPECT_EQ(out.rfind(std::string("target name       : ") + address + "\n"
                            "target IP address : " + address + "\n", 0), 0u) << out;
    }
    FakeTarget fake(servePlainSession);
    SimRecord r({1.0}, {});
    act(r, kConnect | kClose, Args("localhost", 1, fake.port()));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(hostsim::takeOutput().rfind("target name       : localhost\n"
                                          "target IP address : 127.0.0.1\n", 0), 0u);
}

// Verbosity is 1, yet nothing is printed, because the target lines need the lookup's result.
TEST_F(ConnectTest, ANameThatDoesNotResolveFailsSilently) {
    // An empty label: the resolver refuses the name without asking any server.
    SimRecord r({1.0}, {0});
    act(r, kConnect, Args("no..such..target", 1, 17725));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "gethostbyname() call failed.\n");
    EXPECT_EQ(hostsim::takeOutput(), "");
    EXPECT_EQ(locks(), 0);
}

TEST_F(ConnectTest, NoDescriptorLeftForTheSocketFailsTheConnect) {
    Listener listener;
    SimRecord r({1.0}, {0});
    // The same call once with descriptors to spare, so that whatever the runtime
    // checks on its first pass (the sanitizers' type checks open a pipe) is done.
    const ClosedPort closed;
    act(r, kConnect, target(closed.port()));
    ASSERT_EQ(r.sim.status, -1) << r.message();
    // The action loop returns at once on a nonzero status, so without this reset the second call
    // would never try to connect.
    r.sim.status = 0;

    // Below the lowest free descriptor every one is taken: with the limit there, the
    // process can open no more.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // dup returns the lowest free number. The limit is one above the highest number allowed, so
    // setting it to that value rules out this descriptor and all above it.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    act(r, kConnect, target(listener.port()));
    // Restored before the checks, so that a failing one does not leave the process unable to open
    // files.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "socket() call failed.\n");
    EXPECT_FALSE(listener.connectionPending());
    EXPECT_EQ(locks(), 0);
}

TEST_F(ConnectTest, NoRoomForTheTargetNameEndsTheCall) {
    // The two cases take different allocations: a fixed 256-byte buffer for the local host name,
    // and one sized from the argument's elements plus a terminator.
    for (bool withName : {false, true}) {
        SimRecord r({1.0}, {0});
        hostsim::failCallocAt(1);
        auto result = act(r, kConnect, withName ? Args("127.0.0.1") : Args());
        hostsim::failCallocAt(0);
        EXPECT_FALSE(result.ok) << withName;
        EXPECT_EQ(result.error, "Not enough heap space to hold host name.") << withName;
        EXPECT_EQ(r.sim.status, 0);
    }
}

TEST_F(ConnectTest, WithoutArgumentsTheLocalHostIsReachedOnPort17725) {
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    addrinfo hints{};
    // The link opens an AF_INET socket, so only an IPv4 address is of use here.
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    ASSERT_EQ(getaddrinfo(name, nullptr, &hints, &found), 0) << name;
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, address, sizeof address);
    freeaddrinfo(found);
    if (std::string(address).rfind("127.", 0) != 0)
        GTEST_SKIP() << "the local host name " << name << " is not a loopback address";

    // The port has to be the link's default, since a connect without arguments cannot name
    // another.
    tgtsim::Launch target(std::string(VA_BIN_DIR) + "/tgtsim", {"--address", address, "--port", "17725"});
    std::string error;
    if (!target.start(error)) GTEST_SKIP() << "port 17725 is taken on this machine: " << error;
    SimRecord r({1.0}, {});
    act(r, kConnect);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(hostsim::takeOutput(), "");  // verbosity 0
    // Connect and close are separate calls on one record: the connection lives on in the link's
    // state between them, and the close runs only because the connect left status at 0.
    act(r, kClose);
    EXPECT_TRUE(target.waitForLog("CLOSE: connection 1 closed")) << target.log();
}

}  // namespace
}  // namespace extlink::testing
