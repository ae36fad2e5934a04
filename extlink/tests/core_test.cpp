// The socket layer and the exchanges linked in directly, for what the plug-in's
// entry cannot show: the start-up count, the lookup, a network that takes the
// payload in portions or fails a send, and the double-to-single conversion.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <limits>

#include "extlink/actions.h"
#include "extlink/messages.h"
#include "extlink/tests/link_fixture.h"

namespace extlink::testing {
namespace {

// Exercises the socket wrapper on its own, then the double-to-single conversion, then the
// handshake, download and close exchanges against a scripted loopback peer. The exchange tests
// reach the wire through a replaceable send/recv pair whose static switches fail a chosen call or
// shorten a send; other calls go on to the system backend and a real socket. The fixture clears
// the switches and installs the pair before a test, then closes the link, uninstalls the pair and
// requires a start-up count of zero. The count is shared by the whole process, so a test that
// leaves a start-up open disturbs those after it.
TEST(SocketLayer, StartupAndCleanupAreACountedPair) {
    ASSERT_EQ(wsock::startupCount(), 0);
    EXPECT_EQ(wsock::WSACleanup(), wsock::SOCKET_ERROR);  // nothing to end
    wsock::WSADATA data{};
    EXPECT_EQ(wsock::WSAStartup(wsock::kVersion11, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    // A null data pointer is accepted and the start-up still counts, which makes two.
    EXPECT_EQ(wsock::WSAStartup(wsock::makeWord(2, 2), nullptr), 0);
    EXPECT_EQ(wsock::startupCount(), 2);
    // Versions below 1.1 are not offered.
    EXPECT_NE(wsock::WSAStartup(wsock::makeWord(1, 0), &data), 0);
    // Minor 9 is above the 1 of version 1.1, so a check of the minor number alone would let this
    // one through; the major number has to decide.
    EXPECT_NE(wsock::WSAStartup(wsock::makeWord(0, 9), &data), 0);
    // Refused start-ups add nothing, so the two cleanups below reach zero and the third has
    // nothing left to end.
    EXPECT_EQ(wsock::startupCount(), 2);
    EXPECT_EQ(wsock::WSACleanup(), 0);
    EXPECT_EQ(wsock::WSACleanup(), 0);
    EXPECT_EQ(wsock::WSACleanup(), wsock::SOCKET_ERROR);
    EXPECT_EQ(wsock::startupCount(), 0);
}

TEST(SocketLayer, LookupGivesOneIPv4AddressAndTheOfficialName) {
    struct Case {
        const char *name;
        const char *official;
        const char *address;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.10.0.5", "127.10.0.5", "127.10.0.5"},
        {"localhost", "localhost", "127.0.0.1"},
    };
    for (const Case &tc : cases) {
        const hostent *h = wsock::gethostbyname(tc.name);
        ASSERT_NE(h, nullptr) << tc.name;
        EXPECT_STREQ(h->h_name, tc.official);
        EXPECT_EQ(h->h_addrtype, AF_INET);
        EXPECT_EQ(h->h_length, 4);
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, h->h_addr_list[0], text, sizeof text);
        EXPECT_STREQ(text, tc.address);
        // The list ends with a null entry, so a null in second place proves there is exactly one
        // address.
        EXPECT_EQ(h->h_addr_list[1], nullptr);
    }
    EXPECT_EQ(wsock::gethostbyname("no..such..target"), nullptr);
    EXPECT_EQ(wsock::gethostbyname(nullptr), nullptr);
}

TEST(SocketLayer, SendingToAClosedPeerIsAnErrorNotASignal) {
    int fds[2];
    // A local socket pair shows the close at once, so the very first send fails. Over TCP a first
    // send after the peer's close can still succeed.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    const unsigned char byte = 1;
    // A send that raised SIGPIPE would by default end the whole test process here, so reaching the
    // next line is part of the check.
    EXPECT_EQ(wsock::send(fds[0], &byte, 1, 0), wsock::SOCKET_ERROR);
    EXPECT_EQ(errno, EPIPE);
    wsock::closesocket(fds[0]);
}

TEST(SingleConversion, RoundsToNearestEvenAndOverflowsToInfinity) {
    const double inf = std::numeric_limits<double>::infinity();
    // A single holds 24 significant bits, so from 2^24 = 16777216 on its values are 2 apart.
    // 16777217 lies halfway between 16777216 and 16777218 and goes to the even significand, down;
    // 16777219 lies halfway between 16777218 and 16777220 and goes up. 1e-46 is less than half the
    // smallest single, so it becomes zero and keeps its sign.
    const std::pair<double, float> cases[] = {
        {1.0, 1.0f},
        {-2.5, -2.5f},
        {0.1, 0.1f},
        {16777217.0, 16777216.0f},
        {16777219.0, 16777220.0f},
        {FLT_MAX, FLT_MAX},
        {0x1.fffffefffffffp127, FLT_MAX},  // just short of halfway to the next power
        {0x1.ffffffp127, HUGE_VALF},       // halfway: rounds to even, which overflows
        {1e39, HUGE_VALF},
        {-1e39, -HUGE_VALF},
        {inf, HUGE_VALF},
        {-inf, -HUGE_VALF},
        {1e-46, 0.0f},
        {-1e-46, -0.0f},
        {0x1p-149, 0x1p-149f},  // the smallest single
    };
    for (const auto &[in, out] : cases) {
        const float got = toSingle(in);
        // Comparing bytes tells -0.0f from 0.0f, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&got, &out, sizeof got), 0) << in << " gave " << got;
    }
    // NaN stays out of the table because its bit pattern is not fixed; only its being a NaN is
    // required.
    EXPECT_TRUE(std::isnan(toSingle(std::numeric_limits<double>::quiet_NaN())));
}

// A network between the link and the target, for the exchanges' own tests.
struct Network {
    // The two functions below are static and get no object, so their switches and counters must be
    // static too.
    static inline std::size_t portion = 0;     // most bytes one send takes; 0: all
    static inline int failKind = -1;           // a header of this kind fails to send
    static inline bool failPayload = false;    // a send that is no header fails
    static inline int failRecv = 0;            // the n-th recv (from 1) fails; 0: none
    static inline int error = EPIPE;           // the failure's errno
    static inline int sends = 0;
    static inline int recvs = 0;

    // Counts the call before deciding its fate, so failed sends are included in the total. A
    // simulated failure returns before the system send, and the target therefore never sees those
    // bytes.
    static ssize_t send(int fd, const void *buf, std::size_t len, int flags) {
        ++sends;
        const auto *bytes = static_cast<const unsigned char *>(buf);
        // Length alone marks a header. Payloads here are multiples of 12 bytes, but a portion that
        // left exactly 8 bytes, such as 16 out of 24, would make the rest count as a header.
        const bool isHeader = len == kHeaderSize;
        // The default kind of -1 can't equal an unsigned byte, so it matches no header.
        if ((isHeader && bytes[0] == failKind) || (!isHeader && failPayload)) {
            errno = error;
            return -1;
        }
        // With a portion of 13, a 24-byte payload goes out as 13 bytes and the caller sees 13 as
        // the result; its next send of 11 is below the limit and passes whole.
        return wsock::systemBackend().send(fd, buf, portion && len > portion ? portion : len, flags);
    }
    static ssize_t recv(int fd, void *buf, std::size_t len, int flags) {
        // The increment comes first, so calls count from 1 and a failRecv of 0 matches none. A
        // simulated failure leaves the received data unread in the socket.
        if (++recvs == failRecv) {
            errno = error;
            return -1;
        }
        return wsock::systemBackend().recv(fd, buf, len, flags);
    }
};
const wsock::Backend kNetwork{Network::send, Network::recv};

class ExchangeCore : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new fixture object, but these statics last as long as the process; a
        // failure still armed by an earlier test would otherwise strike this one.
        Network::portion = 0;
        Network::failKind = -1;
        Network::failPayload = false;
        Network::failRecv = 0;
        Network::error = EPIPE;
        Network::sends = 0;
        Network::recvs = 0;
        wsock::setBackend(&kNetwork);
    }
    void TearDown() override {
        // Closing comes first because it ends the start-up that the count below checks. Many tests
        // have already closed the link, so a second close must change nothing.
        closeLink(link, message);
        wsock::setBackend(nullptr);
        EXPECT_EQ(wsock::startupCount(), 0);
    }
    // Connects the state to the fake as the connect action would.
    void connectTo(const FakeTarget &fake) {
        wsock::WSADATA data;
        ASSERT_EQ(wsock::WSAStartup(wsock::kVersion11, &data), 0);
        // Hands the start-up to the link: with this flag set, closeLink ends it and the count
        // returns to zero.
        link.libraryStarted = true;
        link.sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(fake.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A fatal assertion in a helper returns from the helper only, so the calling test still
        // goes on to its next step.
        ASSERT_EQ(::connect(link.sock, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    }

    LinkState link;
    char message[EXTSIM_MESSAGE_SIZE] = {};
    const uint32_t checksum[4] = {1, 2, 3, 4};
};

TEST_F(ExchangeCore, APayloadTakenInTwoPortionsIsCompletedByASecondSend) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8, {1, 2, 3, 4}));
        // One 8-byte header and two 12-byte entries. The answer waits until all of it has arrived,
        // so an unfinished payload would get none in time.
        p.read(8 + 24);
        p.send(kPdlResponse);
        p.awaitClose();
    });
    connectTo(fake);
    ASSERT_EQ(handshake(link, 2, checksum, message), 0) << message;
    // Set after the handshake, with the counter cleared, so that only the download is counted. 13
    // is more than a header's 8 bytes, so headers still go out whole.
    Network::portion = 13;
    Network::sends = 0;
    const double values[] = {1.0, -2.5};
    // The reversed order shows that entries follow the download list and not the parameter vector.
    const int32_t indices[] = {1, 0};
    EXPECT_EQ(downloadParameters(link, 2, values, 2, indices, message), 0) << message;
    EXPECT_EQ(Network::sends, 1 + 2);  // the header, then 13 + 11 payload bytes
    // The script waits for the link to close, so finish would block until the peer's receive limit
    // if it came before this.
    closeLink(link, message);
    const Bytes wire = fake.finish();
    // Drops the CONNECTION and P_DOWNLOAD headers in front (16 bytes) and the CLOSE behind (8).
    // What is left is two entries of a 4-byte index and an 8-byte double, both little-endian:
    // index 1 with -2.5, then index 0 with 1.0.
    EXPECT_EQ(Bytes(wire.begin() + 16, wire.end() - 8),
              cat({{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xc0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}}));
}

TEST_F(ExchangeCore, ASendThatTakesNothingEndsTheDownload) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8, {1, 2, 3, 4}));
        p.awaitClose();
    });
    connectTo(fake);
    ASSERT_EQ(handshake(link, 1, checksum, message), 0) << message;
    // A network that accepts no payload byte at all: the loop must not spin.
    static const wsock::Backend stalled{
        [](int fd, const void *buf, std::size_t len, int flags) -> ssize_t {
            return len == kHeaderSize ? wsock::systemBackend().send(fd, buf, len, flags) : 0;
        },
        Network::recv};
    wsock::setBackend(&stalled);
    const double values[] = {1.0};
    const int32_t indices[] = {0};
    EXPECT_EQ(downloadParameters(link, 1, values, 1, indices, message), -1);
    // A send that returns 0 is reported like a failed one, but without a time-out line, since it
    // gives no error code.
    EXPECT_STREQ(message, "send() call failed on P_DOWNLOAD.\nEnsure target is still running\n");
    wsock::setBackend(&kNetwork);
    closeLink(link, message);
}

TEST_F(ExchangeCore, AHeaderThatFailsToSendEndsItsExchangeThere) {
    // CONNECTION: nothing received, allocated or locked; the socket stays for the close.
    {
        FakeTarget fake([](Peer &p) { p.awaitClose(); });
        connectTo(fake);
        link.verbosity = 1;
        // Discards earlier output, so the check below sees this exchange's lines alone.
        hostsim::takeOutput();
        Network::failKind = CONNECTION;
        EXPECT_EQ(handshake(link, 1, checksum, message), -1);
        EXPECT_STREQ(message, "send() call failed on CONNECTION.\n");
        // The progress line is printed before the send is tried, so it appears even though the
        // send fails.
        EXPECT_EQ(hostsim::takeOutput(), "sending CONNECTION message.\n");
        EXPECT_EQ(link.paramBuffer, nullptr);
        EXPECT_FALSE(link.locked);
        EXPECT_NE(link.sock, wsock::INVALID_SOCKET);
        Network::failKind = -1;
        closeLink(link, message);
        EXPECT_EQ(fake.finish(), header(4));  // the close action's CLOSE alone
    }
    // P_DOWNLOAD: no parameter lines, no payload, no wait for PDL_RESPONSE.
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8, {1, 2, 3, 4}));
        p.awaitClose();
    });
    connectTo(fake);
    link.verbosity = 1;
    ASSERT_EQ(handshake(link, 2, checksum, message), 0) << message;
    // Drops the handshake's lines, leaving only what the download prints.
    hostsim::takeOutput();
    Network::failKind = P_DOWNLOAD;
    const double values[] = {1.0, -2.5};
    const int32_t indices[] = {1, 0};
    EXPECT_EQ(downloadParameters(link, 2, values, 2, indices, message), -1);
    EXPECT_STREQ(message, "send() call failed on P_DOWNLOAD.\nEnsure target is still running\n");
    EXPECT_EQ(hostsim::takeOutput(), "sending P_DOWNLOAD message.\n");
    Network::failKind = -1;
    closeLink(link, message);
    EXPECT_EQ(fake.finish().size(), 16u);  // CONNECTION, CLOSE
}

TEST_F(ExchangeCore, AFailedCloseStillReleasesEverything) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 4, {1, 2, 3, 4}));
        p.awaitClose();
    });
    connectTo(fake);
    ASSERT_EQ(handshake(link, 5, checksum, message), 0) << message;
    EXPECT_EQ(wsock::startupCount(), 1);
    Network::failKind = CLOSE;
    // The result is 0 despite the failed send; the failure shows only in the message.
    EXPECT_EQ(closeLink(link, message), 0);
    EXPECT_STREQ(message, "send() call failed on CLOSE.\nEnsure target is still running\n");
    EXPECT_EQ(link.sock, wsock::INVALID_SOCKET);
    EXPECT_EQ(link.paramBuffer, nullptr);
    EXPECT_FALSE(link.locked);
    EXPECT_EQ(wsock::startupCount(), 0);
    EXPECT_TRUE(fake.finish().size() == 8u);  // CONNECTION only; the socket was closed
}

TEST_F(ExchangeCore, AMismatchMessageReplacesThatOfAFailedClose) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        // The last word is 9 where the link expects 4. The words travel in big-endian order here.
        p.send(connResponse(true, 8, {1, 2, 3, 9}));
        p.awaitClose();
    });
    connectTo(fake);
    // On a mismatch the handshake closes the link itself, as the count and socket checks below
    // show. That close fails and has its own text to report, which must not be what remains in the
    // message.
    Network::failKind = CLOSE;
    EXPECT_EQ(handshake(link, 1, checksum, message), -1);
    EXPECT_STREQ(message, "Model CHECKSUM mismatch, update target code image.\n");
    EXPECT_EQ(wsock::startupCount(), 0);
    EXPECT_EQ(link.sock, wsock::INVALID_SOCKET);
}

TEST_F(ExchangeCore, AFailedConnectEndsItsStartupAndAHandshakeFailureKeepsIt) {
    // Refused connection, unresolvable name, argument error: nothing stays started.
    SimRecord r({1.0}, {});
    r.prepare(EXTSIM_ACTION_CONNECT);
    const ClosedPort closed;
    Args refused = target(closed.port());
    EXPECT_EQ(connectAction(link, r.sim, 3, refused.list.data()), -1);
    EXPECT_EQ(wsock::startupCount(), 0);
    Args unknown("no..such..target");
    EXPECT_EQ(connectAction(link, r.sim, 1, unknown.list.data()), -1);
    EXPECT_EQ(wsock::startupCount(), 0);
    Args badPort("127.0.0.1", 0, 80);
    // The port is out of range, and the error leaves connectAction as an exception, so the
    // start-up has to be ended on that path as well.
    EXPECT_ANY_THROW(connectAction(link, r.sim, 3, badPort.list.data()));
    EXPECT_EQ(wsock::startupCount(), 0);

    // A handshake failure keeps the start-up for the close action to end.
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 3));
        p.awaitClose();
    });
    Args toFake = target(fake.port());
    EXPECT_EQ(connectAction(link, r.sim, 3, toFake.list.data()), -1);
    EXPECT_STREQ(r.sim.message, "Target float size of 3 bytes is not supported.\n");
    EXPECT_EQ(wsock::startupCount(), 1);

    // A new connect ends the start-up the failed handshake kept and holds its own; a
    // connect refused while that connection is open, or raising an argument error,
    // ends the start-up it made.
    FakeTarget good([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8, {1, 2, 3, 4}));
        p.awaitClose();
    });
    const uint32_t words[4] = {1, 2, 3, 4};
    // The record's own checksum is all zeros and would not match the target's 1, 2, 3, 4. The
    // record keeps this pointer, so another prepare would undo it.
    r.sim.checksum = words;
    Args toGood = target(good.port());
    EXPECT_EQ(connectAction(link, r.sim, 3, toGood.list.data()), 0) << r.sim.message;
    // One and not two: the start-up left by the failed handshake was ended when the new one was
    // taken.
    EXPECT_EQ(wsock::startupCount(), 1);
    EXPECT_EQ(connectAction(link, r.sim, 3, toGood.list.data()), -1);
    EXPECT_EQ(wsock::startupCount(), 1);
    EXPECT_ANY_THROW(connectAction(link, r.sim, 3, badPort.list.data()));
    EXPECT_EQ(wsock::startupCount(), 1);
    // Local targets are destroyed before TearDown runs, and their destructors wait for the script,
    // so the link has to be closed here.
    closeLink(link, message);
    EXPECT_EQ(wsock::startupCount(), 0);
}

TEST_F(ExchangeCore, AWaitThatRunsOutFailsItsCallWithTheReasonAndOnlyThen) {
    // A send or recv whose wait limit ran out fails as a blocking socket reports it
    // (EAGAIN); a reset fails the same call without a reason.
    constexpr const char *kTimedOut = "The wait for the target timed out after 10 s.\n";
    constexpr const char *kPdlSend = "send() call failed on P_DOWNLOAD.\nEnsure target is still running\n";
    constexpr const char *kPdlRecv = "recv() call failed on PDL_RESPONSE.\nEnsure target is still running\n";
    constexpr const char *kCloseSend = "send() call failed on CLOSE.\nEnsure target is still running\n";
    // Names the exchange that should fail, and so how far a case runs: those before it must
    // succeed.
    enum class Fails { Handshake, Download, Close };
    struct Case {
        const char *call;
        int failKind;
        bool failPayload;
        // Counted over the connection: 1 is the CONN_RESPONSE header, 2 the checksum block, 3 the
        // PDL_RESPONSE. An extra recv in the link would shift these numbers.
        int failRecv;
        Fails fails;
        const char *message;
    };
    const Case cases[] = {
        {"CONNECTION send", CONNECTION, false, 0, Fails::Handshake, "send() call failed on CONNECTION.\n"},
        {"CONN_RESPONSE header recv", -1, false, 1, Fails::Handshake, "recv() call failed on CONN_RESPONSE.\n"},
        {"checksum block recv", -1, false, 2, Fails::Handshake, "recv() call failed on CONN_RESPONSE.\n"},
        {"P_DOWNLOAD header send", P_DOWNLOAD, false, 0, Fails::Download, kPdlSend},
        {"payload send", -1, true, 0, Fails::Download, kPdlSend},
        {"PDL_RESPONSE recv", -1, false, 3, Fails::Download, kPdlRecv},
        {"CLOSE send", CLOSE, false, 0, Fails::Close, kCloseSend},
    };
    for (const Case &c : cases) {
        for (const int error : {EAGAIN, ECONNRESET}) {
            SCOPED_TRACE(std::string(c.call) + (error == EAGAIN ? ", timed out" : ", reset"));
            FakeTarget fake([](Peer &p) {
                p.read(8);
                p.send(connResponse(false, 8, {1, 2, 3, 4}));
                p.read(8 + 12);
                p.send(kPdlResponse);
                p.awaitClose();
            });
            connectTo(fake);
            Network::failKind = c.failKind;
            Network::failPayload = c.failPayload;
            Network::failRecv = c.failRecv;
            Network::error = error;
            // SetUp ran once for all these passes, so the count must restart for each connection
            // or failRecv would point at the wrong call.
            Network::recvs = 0;
            const std::string expected = std::string(c.message) + (error == EAGAIN ? kTimedOut : "");
            const int shook = handshake(link, 1, checksum, message);
            if (c.fails == Fails::Handshake) {
                EXPECT_EQ(shook, -1);
                EXPECT_EQ(message, expected);
            } else {
                ASSERT_EQ(shook, 0) << message;
                const double values[] = {1.0};
                const int32_t indices[] = {0};
                const int downloaded = downloadParameters(link, 1, values, 1, indices, message);
                if (c.fails == Fails::Download) {
                    EXPECT_EQ(downloaded, -1);
                    EXPECT_EQ(message, expected);
                } else {
                    EXPECT_EQ(downloaded, 0) << message;
                }
            }
            if (c.fails == Fails::Close) {
                EXPECT_EQ(closeLink(link, message), 0);
                EXPECT_EQ(message, expected);
            }
            // Disarmed so that the clean-up close can send. It must come before the next pass,
            // where connectTo overwrites the socket without closing it.
            Network::failKind = -1;
            Network::failPayload = false;
            closeLink(link, message);
            EXPECT_EQ(link.sock, wsock::INVALID_SOCKET);
        }
    }
}

TEST_F(ExchangeCore, ATargetThatClosesAfterAWaitRanOutIsNoTimeOut) {
    {
        FakeTarget fake([](Peer &p) { p.awaitClose(); });
        connectTo(fake);
        Network::failRecv = 1;
        Network::error = EAGAIN;
        EXPECT_EQ(handshake(link, 1, checksum, message), -1);
        EXPECT_STREQ(message, "recv() call failed on CONN_RESPONSE.\nThe wait for the target timed out after 10 s.\n");
        closeLink(link, message);
        // Only the switch is cleared. errno may still hold EAGAIN, the leftover that the second
        // half must not report.
        Network::failRecv = 0;
    }
    // The recv that finds the connection closed returns 0, not an error: the failure
    // of the last one that did is not its reason.
    FakeTarget fake([](Peer &p) { p.read(8); });
    connectTo(fake);
    EXPECT_EQ(handshake(link, 1, checksum, message), -1);
    EXPECT_STREQ(message, "recv() call failed on CONN_RESPONSE.\n");
}

}  // namespace
}  // namespace extlink::testing
