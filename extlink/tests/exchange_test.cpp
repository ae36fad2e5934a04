// The messages on the wire, byte for byte, against a scripted target: the handshake,
// downloads in both byte orders and real sizes, the close, the header buffer that
// is never cleared, every failure of an exchange and the progress lines.
#include "extlink/tests/link_fixture.h"

namespace extlink::testing {
namespace {

constexpr uint32_t kConnect = EXTSIM_ACTION_CONNECT;
constexpr uint32_t kDownload = EXTSIM_ACTION_DOWNLOAD;
constexpr uint32_t kClose = EXTSIM_ACTION_CLOSE;

// Eight zero bytes: kind 0, with nothing else set. This holds for the first message after loading
// only, since later headers carry over what the buffer held before.
const Bytes kConnection = header(0);

// The simulator's parameter vector with 1.0 at index 2 and -2.5 at index 7.
SimRecord exampleRecord() { return SimRecord({0, 0, 1.0, 0, 0, 0, 0, -2.5}, {2, 7}); }

using ExchangeTest = LinkTest;

TEST_F(ExchangeTest, LittleEndianRealSize4DownloadIsTheDocumentedBytes) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 4));
        // One header and two entries of 4 index bytes and 4 value bytes.
        p.read(8 + 16);
        p.send(kPdlResponse);
        p.awaitClose();
    });
    SimRecord r = exampleRecord();
    // The connect action downloads the parameter list itself, so these two bits produce three
    // messages: CONNECTION, P_DOWNLOAD and CLOSE.
    auto result = act(r, kConnect | kClose, target(fake.port()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(r.sim.status, 0) << r.message();
    // The download header reads kind 2, byte order 0, real size 4 and a payload length of 16, low
    // byte first. As a single, 1.0 is 0x3F800000, sent as 0, 0, 128, 63; -2.5 is 0xC0200000, sent
    // as 0, 0, 32, 192.
    EXPECT_EQ(fake.finish(), cat({kConnection,
                                  {2, 0, 0, 4, 16, 0, 0, 0},
                                  {2, 0, 0, 0, 0, 0, 128, 63, 7, 0, 0, 0, 0, 0, 32, 192},
                                  {4, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(ExchangeTest, BigEndianRealSize8DownloadIsTheDocumentedBytes) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(true, 8));
        p.read(8 + 24);
        p.send(kPdlResponse);
        p.awaitClose();
    });
    SimRecord r = exampleRecord();
    auto result = act(r, kConnect | kClose, target(fake.port()));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(r.sim.status, 0) << r.message();
    // The length field follows the target's order as well, so 24 is sent as 0, 0, 0, 24. The
    // double 1.0 starts with 63, 240 and -2.5 with 192, 4, high byte first.
    EXPECT_EQ(fake.finish(), cat({kConnection,
                                  {2, 0, 1, 8, 0, 0, 0, 24},
                                  {0, 0, 0, 2, 63, 240, 0, 0, 0, 0, 0, 0},
                                  {0, 0, 0, 7, 192, 4, 0, 0, 0, 0, 0, 0},
                                  {4, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST_F(ExchangeTest, EveryByteOrderAndRealSizeEncodesIndexAndValue) {
    struct Case {
        bool big;
        unsigned char realSize;
        Bytes entry;  // index 258, value 0.1
    };
    // 258 is 0x0102, so its two low bytes differ and a wrong order shows in the index. The bytes
    // of 0.1 read differently in each direction too, and its single ends in cd, not cc, which
    // shows rounding rather than cutting off.
    const Case cases[] = {
        {false, 8, {2, 1, 0, 0, 0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}},
        {true, 8, {0, 0, 1, 2, 0x3f, 0xb9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9a}},
        {false, 4, {2, 1, 0, 0, 0xcd, 0xcc, 0xcc, 0x3d}},
        {true, 4, {0, 0, 1, 2, 0x3d, 0xcc, 0xcc, 0xcd}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(std::string(tc.big ? "big" : "little") + " " + std::to_string(tc.realSize));
        FakeTarget fake([&](Peer &p) {
            p.read(8);
            p.send(connResponse(tc.big, tc.realSize));
            p.read(8 + tc.entry.size());
            p.send(kPdlResponse);
            p.awaitClose();
        });
        // 300 values, so that index 258 lies inside the vector.
        std::vector<double> values(300, 0.0);
        values[258] = 0.1;
        SimRecord r(values, {258});
        act(r, kConnect | kClose, target(fake.port()));
        EXPECT_EQ(r.sim.status, 0) << r.message();
        const Bytes wire = fake.finish();
        // Fatal, because the slice below would run outside a shorter recording.
        ASSERT_EQ(wire.size(), 8 + 8 + tc.entry.size() + 8);
        EXPECT_EQ(Bytes(wire.begin() + 16, wire.end() - 8), tc.entry);
    }
}

TEST_F(ExchangeTest, ALongListTravelsAsOneStreamInListOrder) {
    // Several megabytes: more than the link fills and sends at a time.
    constexpr int kCount = 300001;
    for (const auto &[big, realSize] : {std::pair{false, 8}, std::pair{true, 4}}) {
        SCOPED_TRACE(std::string(big ? "big" : "little") + " " + std::to_string(realSize));
        const std::size_t entrySize = 4 + static_cast<std::size_t>(realSize);
        FakeTarget fake([&, big = big, realSize = realSize](Peer &p) {  // clang 14 captures no binding
            p.read(8);
            p.send(connResponse(big, static_cast<unsigned char>(realSize)));
            // The connect runs with an empty list, so its download is a header alone; the long
            // list follows as a second download.
            p.read(8);
            p.send(kPdlResponse);
            p.read(8 + kCount * entrySize);
            p.send(kPdlResponse);
            p.awaitClose();
        });
        std::vector<double> values(kCount);
        std::vector<int32_t> list(kCount);
        for (int i = 0; i < kCount; ++i) {
            values[static_cast<std::size_t>(i)] = i + 0.5;
            // 7919 shares no factor with 300001, so each index turns up exactly once, in mixed
            // order: position 1 holds 7919 and position 38 holds 921. The product reaches
            // 2,375,700,000, beyond 32 signed bits, hence the 64-bit arithmetic.
            list[static_cast<std::size_t>(i)] = static_cast<int32_t>(int64_t{i} * 7919 % kCount);  // shuffled
        }
        SimRecord r(values, {});
        act(r, kConnect, target(fake.port()));
        // Changed between the calls, so the download action has to read the list from the record
        // again and not reuse the one seen at connect.
        r.indices = list;
        act(r, kDownload | kClose);
        EXPECT_EQ(r.sim.status, 0) << r.message();
        const Bytes wire = fake.finish();
        ASSERT_EQ(wire.size(), 8 + 8 + 8 + kCount * entrySize + 8);
        // Skips CONNECTION, the empty download's header and the long download's header, 8 bytes
        // each.
        const unsigned char *entry = wire.data() + 24;
        int wrong = 0;
        // Stops after five wrong entries, since one slipped byte would otherwise report every
        // entry after it.
        for (int k = 0; k < kCount && wrong < 5; ++k, entry += entrySize) {
            Bytes index(entry, entry + 4), value(entry + 4, entry + entrySize);
            // The host is little-endian, so big-endian fields are reversed before they are copied
            // into host variables.
            if (big) {
                std::reverse(index.begin(), index.end());
                std::reverse(value.begin(), value.end());
            }
            int32_t i;
            std::memcpy(&i, index.data(), 4);
            double v;
            if (realSize == 8) {
                std::memcpy(&v, value.data(), 8);
            } else {
                float f;
                std::memcpy(&f, value.data(), 4);
                v = f;
            }
            const int32_t expected = list[static_cast<std::size_t>(k)];
            // Values go up to 300000.5, which needs 20 significant bits and fits a single exactly.
            // The pass through float therefore changes nothing, and one expectation serves both
            // real sizes.
            if (i != expected || v != static_cast<double>(static_cast<float>(expected + 0.5))) {
                ADD_FAILURE() << "list position " << k << ": index " << i << " value " << v;
                ++wrong;
            }
        }
    }
}

// A length of 0 is still a full exchange: the target answers it, and an answer left unread would
// be taken for the response to the next message.
TEST_F(ExchangeTest, AnEmptyDownloadListSendsAHeaderAloneAndAwaitsTheResponse) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8));
        p.read(8);
        p.send(kPdlResponse);
        p.awaitClose();
    });
    SimRecord r({1, 2, 3}, {});
    act(r, kConnect | kClose, target(fake.port()));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(fake.finish(), cat({kConnection, {2, 0, 0, 8, 0, 0, 0, 0}, header(4)}));
}

TEST_F(ExchangeTest, SentHeadersRepeatTheBytesTheBufferLastHeld) {
    // The target fills the bytes that mean nothing in its messages; the link sets only
    // the bytes each message gives meaning to.
    FakeTarget fake([](Peer &p) {
        p.read(8);
        // Bytes 1 and 4 to 7 carry marks that a later header may repeat. The sixteen zeros are the
        // checksum, which matches the record's default words.
        p.send(cat({{1, 0x55, 0, 8, 9, 9, 9, 9}, Bytes(16, 0)}));
        p.read(8 + 12);
        p.send({3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
        p.awaitClose();
    });
    SimRecord r({5.0}, {0});
    act(r, kConnect | kClose, target(fake.port()));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    const Bytes wire = fake.finish();
    ASSERT_EQ(wire.size(), 8u + 8 + 12 + 8);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), kConnection);  // zeros after loading
    // Received headers land in the same buffer that is sent from. P_DOWNLOAD sets the kind and the
    // length, here 12 for one entry, so the 9s are overwritten while the 0x55 from the target's
    // response goes back out.
    EXPECT_EQ(Bytes(wire.begin() + 8, wire.begin() + 16), (Bytes{2, 0x55, 0, 8, 12, 0, 0, 0}));
    // CLOSE sets only its kind, so the other seven bytes are those of the PDL_RESPONSE just
    // received.
    EXPECT_EQ(Bytes(wire.end() - 8, wire.end()), (Bytes{4, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
}

TEST_F(ExchangeTest, ChecksumWordsCompareInTheAnnouncedByteOrder) {
    const std::array<uint32_t, 4> words{0x01020304, 0xA0B0C0D0, 7, 0xFFFF0000};
    auto reversed = [](std::array<uint32_t, 4> w) {
        for (uint32_t &x : w) x = __builtin_bswap32(x);
        return w;
    };
    struct Case {
        const char *name;
        bool big;
        std::array<uint32_t, 4> sent;  // as the target's byte order writes them
        bool match;
    };
    // The reversed rows catch a wrong rule in each direction. A big-endian target sending reversed
    // words puts the same bytes on the wire as a little-endian one sending the right words, so a
    // comparison that ignored the announced order would accept it; one that swapped every time
    // would accept the little-endian reversed row.
    const Case cases[] = {
        {"little-endian, same words", false, words, true},
        {"big-endian, same words", true, words, true},
        {"little-endian target sending reversed words", false, reversed(words), false},
        {"big-endian target sending reversed words", true, reversed(words), false},
        {"one word of four differs", false, {0x01020304, 0xA0B0C0D0, 8, 0xFFFF0000}, false},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeTarget fake([&](Peer &p) {
            p.read(8);
            p.send(connResponse(tc.big, 8, tc.sent));
            // After a match the connect goes on to download the empty list, so the script has to
            // answer that header or the link would be left waiting.
            if (tc.match) {
                p.read(8);
                p.send(kPdlResponse);
            }
            p.awaitClose();
        });
        SimRecord r({1.0}, {}, words);
        act(r, kConnect, target(fake.port()));
        if (tc.match) {
            EXPECT_EQ(r.sim.status, 0) << r.message();
            // The handshake takes the lock once, and it stays held after the connect action
            // returns.
            EXPECT_EQ(locks(), 1);
            r.sim.status = 0;
            act(r, kClose);
        } else {
            EXPECT_EQ(r.sim.status, -1);
            EXPECT_EQ(r.message(), "Model CHECKSUM mismatch, update target code image.\n");
            EXPECT_EQ(locks(), 0);
        }
        // Kinds on the wire (the other header bytes repeat earlier cases): a mismatch
        // sends CLOSE at once; a match downloads the empty list, then the close.
        const Bytes wire = fake.finish();
        // Three headers after a match and two after a mismatch. The mismatch row never requested a
        // close, so its CLOSE comes from the handshake itself.
        ASSERT_EQ(wire.size(), tc.match ? 24u : 16u);
        EXPECT_EQ(wire[0], 0);
        EXPECT_EQ(wire[8], tc.match ? 2 : 4);
        if (tc.match) {
            EXPECT_EQ(wire[16], 4);
        }
    }
}

TEST_F(ExchangeTest, AMismatchClosesAtOnceAndSkipsTheRestOfTheRequest) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 4, {1, 2, 3, 5}));
        p.awaitClose();
    });
    SimRecord r({1.0}, {0}, {1, 2, 3, 4});
    // All three actions are requested, but the handshake sets the status to -1 and the loop stops.
    // The link is already closed by then, so running the close action as well would be of no use.
    act(r, kConnect | kDownload | kClose, target(fake.port(), 1));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "Model CHECKSUM mismatch, update target code image.\n");
    EXPECT_EQ(locks(), 0);
    // Ends with a single CLOSE line and has no P_DOWNLOAD line, so the two later actions did not
    // even start.
    EXPECT_EQ(hostsim::takeOutput(),
              "target name       : 127.0.0.1\n"
              "target IP address : 127.0.0.1\n"
              "target TCP port   : " + std::to_string(fake.port()) + "\n"
              "sending CONNECTION message.\n"
              "got CONN_RESPONSE message.\n"
              "host   endian mode      : Little\n"
              "target endian mode      : Little\n"
              "target real size(bytes) : 4\n"
              "sending CLOSE message.\n");
    EXPECT_EQ(fake.finish().size(), 16u);  // CONNECTION and the one CLOSE
}

// A handshake that fails keeps what it had acquired; the close action releases it.
TEST_F(ExchangeTest, HandshakeFailuresLeaveTheConnectionToTheCloseAction) {
    struct Case {
        const char *name;
        Bytes answer;  // what the target sends after reading CONNECTION
        const char *message;
        int locksAfter;  // 1 once the buffer is allocated
    };
    // The rows follow the order of the checks. Kind and real size are judged from the header
    // before anything is allocated, so those rows leave no lock; the buffer is allocated before
    // the checksum is read, so a short checksum leaves one. In the short rows the target sends
    // nothing more and waits for the next message, so a link waiting for the missing bytes would
    // leave both sides stuck.
    const Case cases[] = {
        {"real size 2", connResponse(false, 2), "Target float size of 2 bytes is not supported.\n", 0},
        {"real size 255", connResponse(true, 255), "Target float size of 255 bytes is not supported.\n", 0},
        {"wrong kind", cat({header(3, 0, 0, 8), Bytes(16, 0)}), "Did not get CONN_RESPONSE from target.\n", 0},
        {"5 of 8 header bytes", {1, 0, 0, 8, 0}, "recv() call failed on CONN_RESPONSE.\n", 0},
        {"10 of 16 checksum bytes", cat({header(1, 0, 0, 8), Bytes(10, 0)}),
         "recv() call failed on CONN_RESPONSE.\n", 1},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        bool closeOnTheSameConnection = false;
        FakeTarget fake([&](Peer &p) {
            p.read(8);
            p.send(tc.answer);
            // The socket stays open: the next thing on it is the close action's CLOSE.
            const Bytes next = p.read(8);
            closeOnTheSameConnection = next.size() == 8 && next[0] == 4;
            p.awaitClose();
        });
        SimRecord r({1.0, 2.0}, {0, 1});
        // The download bit is set to show that it is skipped: only CONNECTION and CLOSE reach the
        // target.
        auto result = act(r, kConnect | kDownload, target(fake.port()));
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(r.sim.status, -1);
        EXPECT_EQ(r.message(), tc.message);
        EXPECT_EQ(locks(), tc.locksAfter);
        // A failed status would make the loop skip the close too, so the caller has to clear it
        // before asking for the release.
        r.sim.status = 0;
        act(r, kClose);
        EXPECT_EQ(r.sim.status, 0) << r.message();
        EXPECT_EQ(locks(), 0);
        EXPECT_EQ(fake.finish().size(), 16u);  // CONNECTION, CLOSE: no download
        // The flag is set inside the target's script, so it is looked at only after finish() has
        // returned.
        EXPECT_TRUE(closeOnTheSameConnection);
    }
}

TEST_F(ExchangeTest, ATargetThatClosesBeforeAnsweringFailsTheHandshake) {
    // The script ends right after reading, which closes the connection with no answer sent. The
    // link has to take the end of the stream as a failed receive.
    FakeTarget fake([](Peer &p) { p.read(8); });
    SimRecord r({1.0}, {0});
    act(r, kConnect, target(fake.port()));
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "recv() call failed on CONN_RESPONSE.\n");
    r.sim.status = 0;
    act(r, kClose);
    // The handshake failed before it allocated anything, so no lock was taken and the close leaves
    // the count at 0.
    EXPECT_EQ(locks(), 0);
}

TEST_F(ExchangeTest, DownloadFailuresLeaveTheConnectionOpen) {
    struct Case {
        const char *name;
        Bytes answer;  // after the P_DOWNLOAD message
        bool closes;   // the target goes away instead of answering in full
        const char *message;
    };
    // A short answer and a missing answer give the same text, because both are a receive that did
    // not bring eight bytes. A complete header of the wrong kind gets a text of its own.
    const Case cases[] = {
        {"5 of 8 response bytes", {3, 0, 0, 0, 0}, false,
         "recv() call failed on PDL_RESPONSE.\nEnsure target is still running\n"},
        {"wrong kind", header(1), false, "Did not get PDL_RESPONSE from target.\n"},
        {"target closes before answering", {}, true,
         "recv() call failed on PDL_RESPONSE.\nEnsure target is still running\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeTarget fake([&](Peer &p) {
            p.read(8);
            p.send(connResponse(false, 8));
            p.read(8 + 24);
            // Returning here ends the script and with it the connection, after the payload has
            // been read in full.
            if (tc.closes) return;
            p.send(tc.answer);
            p.awaitClose();
        });
        SimRecord r = exampleRecord();
        // Close is requested in the same call as the connect, but the download inside the connect
        // fails first and the loop stops there. The connection and its lock stay until the
        // separate close below.
        act(r, kConnect | kClose, target(fake.port()));
        EXPECT_EQ(r.sim.status, -1);
        EXPECT_EQ(r.message(), tc.message);
        EXPECT_EQ(locks(), 1);  // the close was skipped
        r.sim.status = 0;
        act(r, kClose);
        // This holds for the row where the target is gone as well: a close cannot fail in a way
        // that keeps the link open.
        EXPECT_EQ(r.sim.status, 0);
        EXPECT_EQ(locks(), 0);
    }
}

TEST_F(ExchangeTest, ATargetThatGoesAwayMidPayloadFailsTheSend) {
    // Far more than the socket buffers hold, so the link is still sending when the
    // target resets the connection.
    constexpr int kCount = 1000000;
    std::vector<double> values(kCount, 1.5);
    std::vector<int32_t> indices(kCount);
    for (int i = 0; i < kCount; ++i) indices[static_cast<std::size_t>(i)] = i;
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8));
        p.read(8);  // the empty list the connect downloads
        p.send(kPdlResponse);
        // Reading the header and 1000 payload bytes makes sure that the download is under way
        // before the reset.
        p.read(8 + 1000);
        p.reset();
    });
    SimRecord r(values, {});
    // The list is empty at this point, so the connect succeeds and the failure falls in the
    // download action alone.
    act(r, kConnect, target(fake.port()));
    ASSERT_EQ(r.sim.status, 0) << r.message();
    r.indices = indices;
    act(r, kDownload | kClose);
    EXPECT_EQ(r.sim.status, -1);
    EXPECT_EQ(r.message(), "send() call failed on P_DOWNLOAD.\nEnsure target is still running\n");
    // The failed send drops neither the connection nor the lock; that is left to the close.
    EXPECT_EQ(locks(), 1);
    r.sim.status = 0;
    act(r, kClose);
    // The close finds a dead connection. Its send fails and leaves a message, yet the status stays
    // 0 and the lock is released, so the user can connect again.
    EXPECT_EQ(r.sim.status, 0);
    EXPECT_EQ(r.message(), "send() call failed on CLOSE.\nEnsure target is still running\n");
    EXPECT_EQ(locks(), 0);
}

TEST_F(ExchangeTest, VerbosityOnePrintsEveryStepAndKeepsItForLaterCalls) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(true, 8));
        p.read(8 + 24);
        p.send(kPdlResponse);
        p.read(8 + 12);
        p.send(kPdlResponse);
        p.awaitClose();
    });
    SimRecord r = exampleRecord();
    // The verbosity is an argument of the connect alone. The later call passes no arguments and
    // still prints, so the setting is kept in the link's state.
    act(r, kConnect, target(fake.port(), 1));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    // The parameter lines show the host's double values with six decimals, in list order, and
    // stand between the sending line and the response line. Taking the output also empties it, so
    // the next check starts fresh.
    EXPECT_EQ(hostsim::takeOutput(),
              "target name       : 127.0.0.1\n"
              "target IP address : 127.0.0.1\n"
              "target TCP port   : " + std::to_string(fake.port()) + "\n"
              "sending CONNECTION message.\n"
              "got CONN_RESPONSE message.\n"
              "host   endian mode      : Little\n"
              "target endian mode      : Big\n"
              "target real size(bytes) : 8\n"
              "sending P_DOWNLOAD message.\n"
              "parm[2] = 1.000000\n"
              "parm[7] = -2.500000\n"
              "got PDL_RESPONSE message.\n");
    r.indices = {7};
    act(r, kDownload | kClose);
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(hostsim::takeOutput(),
              "sending P_DOWNLOAD message.\n"
              "parm[7] = -2.500000\n"
              "got PDL_RESPONSE message.\n"
              "sending CLOSE message.\n");
}

TEST_F(ExchangeTest, VerbosityZeroPrintsNothingInAnyExchange) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 4));
        p.read(8 + 16);
        p.send(kPdlResponse);
        // A header alone, since the list has been emptied by then.
        p.read(8);
        p.send(connResponse(false, 4));  // not a PDL_RESPONSE: a failed download
        p.awaitClose();
    });
    SimRecord r = exampleRecord();
    act(r, kConnect, target(fake.port(), 0));
    r.indices = {};
    // The failure is reported through status and message only; being silent must not depend on the
    // exchange succeeding.
    act(r, kDownload);
    EXPECT_EQ(r.sim.status, -1);
    r.sim.status = 0;
    act(r, kClose);
    EXPECT_EQ(hostsim::takeOutput(), "");
}

TEST_F(ExchangeTest, TheLockIsHeldFromTheHandshakeToTheClose) {
    FakeTarget fake([](Peer &p) {
        p.read(8);
        p.send(connResponse(false, 8));
        p.read(8);
        p.send(kPdlResponse);
        p.awaitClose();
    });
    SimRecord r({1.0}, {});
    EXPECT_EQ(locks(), 0);
    act(r, kConnect, target(fake.port()));
    EXPECT_EQ(locks(), 1);
    // The open socket and the buffer live in the plug-in's own state. Unloading now would lose
    // them with no one left to close them, which is what the lock prevents.
    EXPECT_FALSE(loader.unload("tgtlink"));  // a locked plug-in stays loaded
    act(r, kClose);
    EXPECT_EQ(locks(), 0);
    // Possible again only because the close gave back the one lock the handshake took; a second
    // lock left over would make this fail.
    EXPECT_TRUE(loader.unload("tgtlink"));
}

}  // namespace
}  // namespace extlink::testing
