// tgtsim against clients that misbehave: silent ones, ones that never read, dead
// connections among thousands of short ones, downloads longer than the parameter
// vector. Each keeps no other client waiting beyond the idle timeout, and a
// connection's memory goes back when it ends. Every wait is bounded (the clients'
// socket timeouts, Launch's waits).
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "targetsim/options.h"
#include "targetsim/tests/target_testing.h"

namespace tgtsim::testing {
namespace {

// A download of `count` entries, parameter i set to i / 2.
Bytes downloadOf(std::size_t count) {
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) entries.push_back({static_cast<int32_t>(i), static_cast<double>(i) / 2});
    return download(entries);
}

TEST(TgtsimIdle, TheDefaultTimeoutIsTenSeconds) {
    auto target = startTarget({});
    EXPECT_NE(target->log().find(", idle timeout 10 s)\n"), std::string::npos) << target->log();
}

// A client that sends nothing, or stops inside a message, is closed once the idle
// timeout runs out; the client queued behind it is then served.
TEST(TgtsimIdle, ASilentClientIsClosedAndTheNextOneServed) {
    struct Case {
        const char *name;
        Bytes sent;
        std::size_t reply;
        const char *logged;
    };
    const Case cases[] = {
        {"silent from the start", {}, 0, "connection 1: client was idle for 0.25 s; closing the connection\n"},
        {"silent inside a header", {0, 0, 0}, 0,
         "connection 1: client was idle for 0.25 s after 3 of 8 header bytes; closing the connection\n"},
        {"silent after the handshake", kConnection, 24,
         "connection 1: client was idle for 0.25 s; closing the connection\n"},
        {"silent inside a payload", cat({kConnection, downloadHeader(24), {1, 0, 0, 0, 0}}), 24,
         "P_DOWNLOAD: client was idle for 0.25 s after 5 of 24 payload bytes; nothing applied; closing the "
         "connection\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto target = startTarget({"--idle-timeout", "0.25"});
        Client silent(target->port());
        silent.send(tc.sent);
        EXPECT_EQ(silent.receive(tc.reply).size(), tc.reply);
        expectServes(*target, 2);  // queued behind the silent one until it is closed
        EXPECT_TRUE(silent.closedByPeer());
        EXPECT_TRUE(target->waitForLog(tc.logged)) << target->log();
        EXPECT_TRUE(target->waitForLog("CLOSE: connection 2 closed")) << target->log();
    }
}

// A client that sends its message a byte at a time, never idle for long, is closed
// once the message's deadline has passed; the client queued behind it is then served.
TEST(TgtsimIdle, AMessageThatDoesNotArriveWholeInTimeIsCutOff) {
    struct Case {
        const char *name;
        Bytes first;  // sent at once
        Bytes slowly; // then a byte every 0.1 s
        const char *logged;
    };
    const Case cases[] = {
        {"a header", {}, kConnection,
         "connection 1: client did not send the whole message within 0.5 s after "},
        {"a payload", cat({kConnection, downloadHeader(24)}), Bytes(24, 0),
         "P_DOWNLOAD: client did not send the whole message within 0.5 s after "},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto target = startTarget({"--idle-timeout", "1", "--message-timeout", "0.5"});
        Client slow(target->port());
        slow.send(tc.first);
        try {
            for (unsigned char b : tc.slowly) {
                slow.send({b});
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } catch (const std::runtime_error &) {
            // closed by the target: the bytes after it find no connection
        }
        EXPECT_TRUE(target->waitForLog(tc.logged)) << target->log();
        EXPECT_TRUE(target->waitForLog("; closing the connection\n")) << target->log();
        expectServes(*target, 2);
    }
}

// While one client is served, the next waits, connected, and is answered once the
// first one's connection ends.
TEST(TgtsimIdle, ClientsAreQueuedOneBehindTheOther) {
    auto target = startTarget({});
    Client first(target->port());
    first.send(kConnection);
    ASSERT_EQ(first.receive(24).size(), 24u);
    Client second(target->port(), "127.0.0.1", 0.3);
    second.send(kConnection);
    EXPECT_EQ(second.receive(24).size(), 0u) << "answered while the first is served";
    first.send(kClose);
    EXPECT_TRUE(first.closedByPeer());
    second.setTimeout(20);
    EXPECT_EQ(second.receive(24).size(), 24u);
}

// A client that sends and never reads: once tgtsim cannot hand it its answers, the
// idle timeout closes it.
TEST(TgtsimIdle, AClientThatNeverReadsIsClosed) {
    auto target = startTarget({"--idle-timeout", "0.25"});
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(target->port()));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Handshakes until neither side's buffers take more: tgtsim then waits to send.
    std::size_t sent = 0;
    for (int quiet = 0; quiet < 50 && sent < (64u << 20);) {
        const ssize_t n = ::send(fd, kConnection.data(), kConnection.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            quiet = 0;
        } else {
            ++quiet;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
    }
    EXPECT_TRUE(target->waitForLog(
        "CONNECTION: could not send CONN_RESPONSE: the client took nothing for 0.25 s; closing the connection\n"))
        << "after " << sent << " bytes";
    ::close(fd);
    expectServes(*target, 2);
}

// Thousands of short connections with a dead one among them: the dead one is closed
// when its time runs out, and serving goes on to the last.
TEST(TgtsimIdle, ADeadConnectionAmongThousandsIsClosed) {
    constexpr int kConnections = 5000, kDeadAt = 2500;
    auto target = startTarget({"--idle-timeout", "0.25", "--quiet"});
    std::unique_ptr<Client> dead;
    for (int i = 1; i <= kConnections; ++i) {
        if (i == kDeadAt) {
            dead = std::make_unique<Client>(target->port());
            continue;
        }
        Client c(target->port());
        c.send(kConnection);
        ASSERT_EQ(c.receive(24).size(), 24u) << "connection " << i;
        c.send(kClose);
        ASSERT_TRUE(c.closedByPeer()) << "connection " << i;
    }
    EXPECT_TRUE(target->waitForLog("connection 2500: client was idle for 0.25 s; closing the connection\n"));
    EXPECT_TRUE(target->waitForLog("CLOSE: connection 5000 closed\n"));
    EXPECT_TRUE(dead->closedByPeer());
    EXPECT_TRUE(target->running());
}

// A download may carry no more entries than the parameter vector has elements: a
// longer one, whatever length it announces, is a protocol error, logged, and the
// connection is dropped before any of its payload is read.
TEST(TgtsimLimits, ADownloadLongerThanTheVectorIsDropped) {
    auto target = startTarget({"--params", "4"});
    {
        Client c(target->port());
        c.send(kConnection);
        ASSERT_EQ(c.receive(24).size(), 24u);
        c.send(downloadOf(4));
        EXPECT_EQ(c.receive(8), kPdlResponse) << "as many entries as the vector holds";
        c.send(downloadHeader(60));  // 5 entries
        EXPECT_TRUE(c.closedByPeer());
    }
    EXPECT_TRUE(target->waitForLog("P_DOWNLOAD: 5 entries (60 bytes) are more than the 4-element parameter "
                                   "vector holds; dropping the connection\n"));
    {
        Client c(target->port());
        c.send(kConnection);
        ASSERT_EQ(c.receive(24).size(), 24u);
        c.send(downloadHeader(0xFFFFFFF0u));  // 357913940 entries
        EXPECT_TRUE(c.closedByPeer());
    }
    EXPECT_TRUE(target->waitForLog("P_DOWNLOAD: 357913940 entries (4294967280 bytes) are more than the "
                                   "4-element parameter vector holds; dropping the connection\n"));
    expectServes(*target, 3);
}

TEST(TgtsimLimits, OptionsBeyondTheirLimitsAreRefused) {
    const std::pair<const char *, const char *> cases[] = {
        {"--params 2147483647", "tgtsim: --params needs a count from 0 to 4194304, not '2147483647'\n"},
        {"--params 4194305", "tgtsim: --params needs a count from 0 to 4194304, not '4194305'\n"},
        {"--params", "tgtsim: --params needs a parameter count\n"},
        {"--idle-timeout 0", "tgtsim: --idle-timeout needs a number of seconds above 0 and at most 86400, not '0'\n"},
        {"--idle-timeout -1", "tgtsim: --idle-timeout needs a number of seconds above 0 and at most 86400, not '-1'\n"},
        {"--idle-timeout 86401",
         "tgtsim: --idle-timeout needs a number of seconds above 0 and at most 86400, not '86401'\n"},
        {"--idle-timeout nan", "tgtsim: --idle-timeout needs a number of seconds above 0 and at most 86400, not 'nan'\n"},
        {"--idle-timeout 2s", "tgtsim: --idle-timeout needs a number of seconds above 0 and at most 86400, not '2s'\n"},
        {"--idle-timeout", "tgtsim: --idle-timeout needs a number of seconds\n"},
    };
    for (const auto &[args, message] : cases) expectRefused(args, message);
    // The largest vector and the shortest and longest timeouts are taken.
    auto target = startTarget({"--params", std::to_string(kMaxParams), "--idle-timeout", "86400"});
    expectServes(*target, 1);
    target = startTarget({"--idle-timeout", "0.001"});
    EXPECT_NE(target->log().find(", idle timeout 0.001 s)\n"), std::string::npos) << target->log();
}

TEST(TgtsimLimits, HelpListsEveryOption) {
    const hostsim::ProcessResult r = run("--help");
    EXPECT_EQ(r.status, 0);
    const std::string &out = r.out;
    for (const char *option : {"--address ADDR", "--port N", "--big-endian", "--little-endian", "--real-size 4|8",
                               "--model MODEL", "--checksum W0,W1,W2,W3", "--params N", "--idle-timeout SECONDS",
                               "--message-timeout SECONDS", "--stop T", "--board sim|hw", "--csv FILE",
                               "--port-log FILE",
                               "--print-port", "--log FILE", "--quiet", "-h,--help"})
        EXPECT_NE(out.find("\n  " + std::string(option) + " "), std::string::npos) << option << " in\n" << out;
    EXPECT_NE(out.find("queued"), std::string::npos) << out;
}

// The resident memory of a process, in kB.
long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// What a download needed (a copy of the vector, the entries for the log) goes back
// when its connection ends: the client's payload is not kept.
TEST(TgtsimLimits, AConnectionsMemoryGoesBackWhenItEnds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
    constexpr std::size_t kParams = 1000000;
    auto target = startTarget({"--params", std::to_string(kParams)});
    expectServes(*target, 1);
    ASSERT_TRUE(target->waitForLog("CLOSE: connection 1 closed"));
    const long before = residentKb(target->pid());
    ASSERT_GT(before, 0);
    {
        Client c(target->port());
        c.send(kConnection);
        ASSERT_EQ(c.receive(24).size(), 24u);
        c.send(downloadOf(kParams));
        ASSERT_EQ(c.receive(8), kPdlResponse);
        // The measure shows a download's memory: a copy of the vector (8 MB) at least.
        ASSERT_GT(residentKb(target->pid()), before + 8000);
    }
    ASSERT_TRUE(target->waitForLog("connection 2: client closed the connection"));
    EXPECT_LT(residentKb(target->pid()), before + 2000) << "kB resident before the download: " << before;
}

}  // namespace
}  // namespace tgtsim::testing
