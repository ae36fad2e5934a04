// tgtsim as a program: what it sends, how it applies downloads and logs them, how it
// meets clients that break off or break the protocol, and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "targetsim/tests/target_testing.h"

namespace tgtsim::testing {
namespace {

// The 24-byte answer holds the kind 1 in byte 0, the byte order in byte 2 (1 for big-endian), the
// real size in byte 3, and the four checksum words from byte 8 on. The expected bytes are written
// out by hand, so the whole layout is pinned and not only the fields that vary.
TEST(TgtsimHandshake, AnnouncesByteOrderRealSizeAndChecksum) {
    struct Case {
        std::vector<std::string> args;
        Bytes response;
    };
    // The checksum words follow the target's own byte order: 0xdeadbeef goes out as ef be ad de
    // from a little-endian target, while 3000000000, which is 0xb2d05e00, goes out as b2 d0 5e 00
    // from a big-endian one. Without --checksum the words are zero and the real size is 8. The
    // last case gives both order options, and the later one wins.
    const Case cases[] = {
        {{}, Bytes{1, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{"--real-size", "4", "--checksum", "1,2,3,0xdeadbeef"},
         Bytes{1, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xef, 0xbe, 0xad, 0xde}},
        {{"--big-endian", "--checksum", "0x01020304,3000000000,0,4294967295"},
         Bytes{1, 0, 1, 8, 0, 0, 0, 0, 1, 2, 3, 4, 0xb2, 0xd0, 0x5e, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {{"--big-endian", "--little-endian", "--real-size", "8"},
         Bytes{1, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &tc : cases) {
        auto target = startTarget(tc.args);
        Client c(target->port());
        EXPECT_EQ(handshake(c), tc.response) << ::testing::PrintToString(tc.args);
    }
}

// Each case encodes its entries with the same real size and byte order that the target was started
// with, since a download carries neither; the link learns both from the handshake.
TEST(TgtsimDownload, AppliesEntriesInEveryByteOrderAndRealSize) {
    struct Case {
        bool big;
        int realSize;
        std::vector<Entry> entries;
        std::vector<std::string> logged;
    };
    // The values sit at the edges of each format: 3e38 still fits a 4-byte real, 1e300 needs 8
    // bytes, and -0.0 must keep its sign. With real size 4, 0.1 is rounded to a float and must
    // still be logged as 0.1. Index 9 occurs twice in the last case, and both entries must be
    // logged in the order sent.
    const Case cases[] = {
        {false, 4, {{2, 1.0}, {7, -2.5}}, {"  param[2] = 1\n", "  param[7] = -2.5\n"}},
        {true, 8, {{2, 1.0}, {7, -2.5}}, {"  param[2] = 1\n", "  param[7] = -2.5\n"}},
        {true, 4, {{0, 0.1}, {1023, 3e38}, {5, -0.0}},
         {"  param[0] = 0.1\n", "  param[1023] = 3e+38\n", "  param[5] = -0\n"}},
        {false, 8, {{0, 0.1}, {9, 1e300}, {9, 6.25}},
         {"  param[0] = 0.1\n", "  param[9] = 1e+300\n", "  param[9] = 6.25\n"}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(std::string(tc.big ? "big" : "little") + "-endian, real size " +
                     std::to_string(tc.realSize));
        std::vector<std::string> args{"--real-size", std::to_string(tc.realSize)};
        if (tc.big) args.push_back("--big-endian");
        auto target = startTarget(args);
        Client c(target->port());
        handshake(c);
        c.send(download(tc.entries, tc.realSize, tc.big));
        EXPECT_EQ(c.receive(8), kPdlResponse);
        // This line is logged after those of the download itself, so once it is there the log read
        // next holds all that the checks below look for.
        ASSERT_TRUE(target->waitForLog("PDL_RESPONSE: sent"));
        const std::string log = target->log();
        EXPECT_NE(log.find("P_DOWNLOAD: " + std::to_string(tc.entries.size()) + " parameters"),
                  std::string::npos);
        // Each search starts where the previous line was found, which makes the order count. After
        // a miss the position is npos, so the searches that follow fail too.
        std::size_t at = 0;
        for (const std::string &line : tc.logged) {
            at = log.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in order, in:\n" << log;
        }
        c.send(kClose);
        EXPECT_TRUE(c.closedByPeer());
    }
}

// The messages are literal bytes and do not come from download(), so a mistake in that helper
// cannot hide a matching one in the target.
TEST(TgtsimDownload, TheLinksExampleBytesDecodeToTheirValues) {
    // Little-endian, real size 4: indices 2 and 7, values 1.0 and -2.5.
    auto little = startTarget({"--real-size", "4"});
    Client a(little->port());
    handshake(a);
    // The length is 16, two entries of 4 index bytes and 4 value bytes. The value bytes 0 0 128 63
    // are 0x3f800000, which is 1.0f, and 0 0 32 192 are 0xc0200000, which is -2.5f.
    a.send({2, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0, 0, 0, 128, 63, 7, 0, 0, 0, 0, 0, 32, 192});
    EXPECT_EQ(a.receive(8), kPdlResponse);
    // Big-endian, real size 8: the same download.
    auto big = startTarget({"--big-endian"});
    Client b(big->port());
    handshake(b);
    // With 8-byte reals the length is 24, now with its high byte first. The kind stays in byte 0
    // in both byte orders. 63 240 begins 0x3ff0..., the double 1.0, and 192 4 begins 0xc004...,
    // the double -2.5.
    b.send({2, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 2, 63, 240, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 7, 192, 4, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(b.receive(8), kPdlResponse);
    for (Launch *t : {little.get(), big.get()}) {
        ASSERT_TRUE(t->waitForLog("PDL_RESPONSE: sent"));
        EXPECT_NE(t->log().find("  param[2] = 1\n  param[7] = -2.5\n"), std::string::npos)
            << t->log();
    }
}

// Both a header and a payload are sent one byte at a time, so the target has to gather a message
// over many reads. An empty download is a valid message and gets the same PDL_RESPONSE as any
// other.
TEST(TgtsimDownload, MessagesArrivingInPortionsAndEmptyDownloads) {
    auto target = startTarget({});
    Client c(target->port());
    for (unsigned char b : kConnection) c.send({b});
    EXPECT_EQ(c.receive(24).size(), 24u);
    for (unsigned char b : download({{3, 4.5}, {4, -1}}, 8, false)) c.send({b});
    EXPECT_EQ(c.receive(8), kPdlResponse);
    c.send(download({}, 8, false));
    EXPECT_EQ(c.receive(8), kPdlResponse);
    // The empty download is the second one, so when its line appears the entries of the first are
    // already in the log.
    ASSERT_TRUE(target->waitForLog("P_DOWNLOAD: 0 parameters (0 bytes)"));
    EXPECT_NE(target->log().find("  param[3] = 4.5\n  param[4] = -1\n"), std::string::npos);
}

// With 4 elements the valid indices are 0 to 3, so 4 is the first one past the end, and -1 shows
// that the index is taken as signed. A bad entry does not stop the ones after it: param[0] is
// still applied, and the answer is the usual PDL_RESPONSE.
TEST(TgtsimDownload, IndicesOutsideTheVectorAreReportedAndSkipped) {
    auto target = startTarget({"--params", "4"});
    Client c(target->port());
    handshake(c);
    c.send(download({{3, 1.5}, {4, 2}, {-1, 3}, {0, 4}}, 8, false));
    EXPECT_EQ(c.receive(8), kPdlResponse);
    ASSERT_TRUE(target->waitForLog("PDL_RESPONSE: sent"));
    const std::string log = target->log();
    EXPECT_NE(log.find("  param[3] = 1.5\n"
                       "  ignored param[4]: outside the 4-element parameter vector\n"
                       "  ignored param[-1]: outside the 4-element parameter vector\n"
                       "  param[0] = 4\n"
                       "P_DOWNLOAD: applied 2 of 4 parameters\n"),
              std::string::npos)
        << log;
}

TEST(TgtsimDownload, QuietLogsEachMessageOnly) {
    auto target = startTarget({"--quiet"});
    Client c(target->port());
    handshake(c);
    c.send(download({{1, 1}, {2, 2}, {3, 3}}, 8, false));
    EXPECT_EQ(c.receive(8), kPdlResponse);
    ASSERT_TRUE(target->waitForLog("PDL_RESPONSE: sent"));
    const std::string log = target->log();
    EXPECT_NE(log.find("P_DOWNLOAD: applied 3 of 3 parameters\n"), std::string::npos) << log;
    // The bracket matters here: the summary lines contain "parameters", which a search for "param"
    // alone would find.
    EXPECT_EQ(log.find("param["), std::string::npos) << log;
}

// However many entries a download has outside the vector, --quiet logs one line for
// them: their count and the first few.
TEST(TgtsimDownload, QuietLogsTheIgnoredEntriesOfADownloadInOneLine) {
    auto target = startTarget({"--params", "100000", "--quiet"});
    Client c(target->port());
    handshake(c);
    std::vector<Entry> entries{{7, 1.5}};
    // The indices run from 100000 to 149999, all past the last valid one, 99999. With the one good
    // entry that makes 50001 entries of 12 bytes, the 600012 bytes the log names; five ignored
    // entries are listed and 49995 are only counted.
    for (int32_t i = 0; i < 50000; ++i) entries.push_back({100000 + i, 2});
    c.send(download(entries));
    EXPECT_EQ(c.receive(8), kPdlResponse);
    ASSERT_TRUE(target->waitForLog("PDL_RESPONSE: sent"));
    const std::string log = target->log();
    EXPECT_NE(log.find("P_DOWNLOAD: 50001 parameters (600012 bytes)\n"
                       "P_DOWNLOAD: 50000 entries ignored, outside the 100000-element parameter vector: param[100000], "
                       "param[100001], param[100002], param[100003], param[100004] and 49995 more\n"
                       "P_DOWNLOAD: applied 1 of 50001 parameters\nPDL_RESPONSE: sent\n"),
              std::string::npos)
        << log;
    // A line for each ignored entry would take far more than 2000 bytes, so this bound catches
    // such lines wherever they appear in the log.
    EXPECT_LT(log.size(), 2000u) << log;
}

TEST(TgtsimConnections, ServesTheNextClientAfterOneBreaksOffAnywhere) {
    struct Case {
        const char *name;
        Bytes sent;       // what the client sends before it goes
        std::size_t reply; // bytes of the answers it reads first
        bool reset;       // ends with a reset instead of an orderly close
        const char *logged;
    };
    const Bytes full = download({{1, 2.0}, {2, 3.0}}, 8, false);
    // 13 bytes are the 8-byte header and 5 bytes of payload. The header announces two 12-byte
    // entries, hence the "5 of 24 payload bytes" in the cases below.
    const Bytes half(full.begin(), full.begin() + 13);
    const Case cases[] = {
        {"at once", {}, 0, false, "client closed the connection\n"},
        {"inside a header", {0, 0, 0}, 0, false, "after 3 of 8 header bytes"},
        {"before reading CONN_RESPONSE", kConnection, 0, true, ""},
        // Closing with the CONN_RESPONSE unread resets the connection as well.
        {"inside a payload", cat({kConnection, half}), 0, false,
         "after 5 of 24 payload bytes; nothing applied"},
        {"reset inside a payload", cat({kConnection, half}), 0, true,
         "after 5 of 24 payload bytes; nothing applied"},
        {"inside a payload after reading CONN_RESPONSE", cat({kConnection, half}), 24, false,
         "client closed the connection after 5 of 24 payload bytes; nothing applied"},
        {"before reading PDL_RESPONSE", cat({kConnection, full}), 0, true, ""},
        {"after PDL_RESPONSE without CLOSE", cat({kConnection, full}), 24 + 8, false,
         "client closed the connection\n"},
    };
    // One target serves all the cases, so anything a broken connection leaves behind would show in
    // the sessions that follow.
    auto target = startTarget({});
    int connection = 0;
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        {
            // The client lives only in this block. Its connection has to end before the log is
            // checked and before the next session begins.
            Client c(target->port());
            c.send(tc.sent);
            c.receive(tc.reply);
            if (tc.reset) c.reset();
        }
        ++connection;
        if (*tc.logged) {
            EXPECT_TRUE(target->waitForLog(tc.logged)) << target->log();
        }
        // Each case uses two connections, the broken one and this full session, so the first case
        // takes numbers 1 and 2 and the second 3 and 4. The number must match because expectServes
        // waits for the CLOSE line that carries it.
        expectServes(*target, ++connection);
    }
    EXPECT_TRUE(target->running());
}

TEST(TgtsimConnections, DropsAClientThatBreaksTheProtocol) {
    struct Case {
        const char *name;
        Bytes sent;
        const char *logged;
    };
    // The last case sends a header that announces 7 bytes and then no payload, so the target must
    // refuse the length from the header alone instead of waiting for the rest.
    const Case cases[] = {
        {"unknown kind", {9, 0, 0, 0, 0, 0, 0, 0}, "unexpected message kind 9; dropping the connection"},
        {"download before the handshake", download({{1, 1}}, 8, false),
         "P_DOWNLOAD before CONNECTION; dropping the connection"},
        {"payload of part entries", cat({kConnection, {2, 0, 0, 0, 7, 0, 0, 0}}),
         "P_DOWNLOAD: 7 payload bytes are not whole 12-byte entries; dropping the connection"},
    };
    auto target = startTarget({});
    int connection = 0;
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        {
            Client c(target->port());
            c.send(tc.sent);
            // The case that begins with CONNECTION is answered before it is dropped, so its
            // CONN_RESPONSE is read first. The unknown kind is a bare 8-byte header and gets no
            // answer.
            if (tc.sent.size() > 8) c.receive(24);
            EXPECT_TRUE(c.closedByPeer());
        }
        EXPECT_TRUE(target->waitForLog(tc.logged)) << target->log();
        ++connection;
        expectServes(*target, ++connection);
    }
}

TEST(TgtsimOptions, ListensOnTheNamedAddress) {
    auto target = startTarget({"--address", "127.10.0.5"});
    EXPECT_THROW(Client(target->port(), "127.0.0.2"), std::runtime_error);
    Client c(target->port(), "127.10.0.5");
    EXPECT_EQ(handshake(c).size(), 24u);
    EXPECT_NE(target->log().find("tgtsim: listening on 127.10.0.5:" + std::to_string(target->port())),
              std::string::npos);
}

TEST(TgtsimOptions, RefusesWhatItDoesNotUnderstand) {
    // Several values lie just past a limit: 65536 for a port, and 0x100000000, which is one more
    // than 32 bits hold. A number must also be followed by nothing else, so 1e3 is not read as 1.
    const std::pair<const char *, const char *> cases[] = {
        {"--real-size 2", "tgtsim: --real-size needs 4 or 8, not '2'\n"},
        {"--port 65536", "tgtsim: --port needs a number from 0 to 65535, not '65536'\n"},
        {"--port -1", "tgtsim: --port needs a number from 0 to 65535, not '-1'\n"},
        {"--address localhost", "tgtsim: --address needs an IPv4 address such as 127.0.0.1, not 'localhost'\n"},
        {"--checksum 1,2,3", "tgtsim: --checksum needs four 32-bit words W0,W1,W2,W3, not '1,2,3'\n"},
        {"--checksum 1,2,3,4,5", "tgtsim: --checksum needs four 32-bit words W0,W1,W2,W3, not '1,2,3,4,5'\n"},
        {"--checksum 1,2,3,0x100000000",
         "tgtsim: --checksum needs four 32-bit words W0,W1,W2,W3, not '1,2,3,0x100000000'\n"},
        {"--params 1e3", "tgtsim: --params needs a count from 0 to 4194304, not '1e3'\n"},
        {"--log", "tgtsim: --log needs a file name\n"},
        {"--verbose", "tgtsim: unknown option '--verbose'\n"},
    };
    for (const auto &[args, message] : cases) expectRefused(args, message);
    const hostsim::ProcessResult r = run("--help");
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the start, so the usage must come
    // first, while the option list after it is free to change.
    EXPECT_EQ(r.out.rfind("usage: tgtsim [options]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    // -h is --help, as users of other programs expect.
    const hostsim::ProcessResult h = run("-h");
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, r.out);
    EXPECT_EQ(h.err, "");
}

TEST(TgtsimOptions, ReportsAPortItCannotBind) {
    auto first = startTarget({});
    // The first target still holds the port when the second starts. The exit status expected is 1,
    // which sets a failed bind apart from the 2 of a refused command line.
    Launch second(kProgram, {"--port", std::to_string(first->port())});
    std::string error;
    EXPECT_FALSE(second.start(error));
    EXPECT_EQ(error, "tgtsim exited with status 1");
}

}  // namespace
}  // namespace tgtsim::testing
