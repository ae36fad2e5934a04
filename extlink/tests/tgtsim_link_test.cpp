// The real link against the real target: tgtlink.plx, loaded through the stand-in
// host's loader, talking to tgtsim over loopback in every byte order and real size.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "extlink/tests/link_fixture.h"
#include "targetsim/launch.h"

namespace extlink::testing {
namespace {

// Runs the link against a live tgtsim process and judges each exchange from both ends: the status,
// message and lock count left on the host's side, and the text the target logs. Each test starts a
// target with chosen arguments, then hands a SimRecord, holding values and an index list, to act
// with a set of action bits. The target writes its log at its own pace, so a test waits for the
// CLOSE line of a connection before it relies on what was logged for it.
constexpr uint32_t kConnect = EXTSIM_ACTION_CONNECT;
constexpr uint32_t kDownload = EXTSIM_ACTION_DOWNLOAD;
constexpr uint32_t kClose = EXTSIM_ACTION_CLOSE;

// Throws instead of returning null, so a test can use the pointer without a check. The caller owns
// the process object and has to keep it for as long as it connects or reads the log.
std::unique_ptr<tgtsim::Launch> startTarget(std::vector<std::string> args) {
    auto target = std::make_unique<tgtsim::Launch>(std::string(VA_BIN_DIR) + "/tgtsim", std::move(args));
    std::string error;
    if (!target->start(error)) throw std::runtime_error("tgtsim did not start: " + error);
    return target;
}

struct Applied {
    int index;
    double value;
};

// The parameters tgtsim logged as applied, in order; a real size 4 target's values
// are read back as singles.
std::vector<Applied> appliedIn(const std::string &log, int realSize) {
    std::vector<Applied> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        int index;
        // Room for the 63 characters that %63s may store, plus the terminator.
        char text[64];
        // A count of 2 means that both index and value were read, so other log lines drop out
        // here. The value is kept as text because a single has to be parsed as one: "0.1" through
        // strtod would give the double 0.1, not 0.1f widened, and the bit comparison would fail.
        if (std::sscanf(line.c_str(), "  param[%d] = %63s", &index, text) == 2)
            out.push_back({index, realSize == 4 ? static_cast<double>(std::strtof(text, nullptr))
                                                : std::strtod(text, nullptr)});
    }
    return out;
}

// Compares bit patterns because == treats 0.0 and -0.0 as equal, and the sign of a zero is one of
// the things under test: -1e-50 has to arrive at a single target as -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using TgtsimLinkTest = LinkTest;

TEST_F(TgtsimLinkTest, TargetAndLinkAgreeOnEveryValueInEveryByteOrderAndRealSize) {
    const float fltMax = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    struct Value {
        double sent;
        float asSingle;  // what a real size 4 target holds
    };
    // Between 2^24 and 2^25 neighbouring singles are 2 apart, so 16777217 lies midway between
    // 16777216 and 16777218. Near 123456789 they are 8 apart, which makes 123456792 the nearest.
    // Each row is checked against sent for real size 8 and against asSingle for real size 4.
    const Value values[] = {
        {0.1, 0.1f},
        {-2.5, -2.5f},
        {1.0 / 3.0, static_cast<float>(1.0 / 3.0)},
        {16777217.0, 16777216.0f},          // halfway: to even
        {16777219.0, 16777220.0f},          // halfway: to even, upwards
        {3.4028235e38, fltMax},             // above the largest single, rounds to it
        {1e39, inf},                        // beyond the single range
        {-1e39, -inf},
        {-1e-50, -0.0f},                    // below the smallest single
        {5e-324, 0.0f},
        {-0.0, -0.0f},
        {123456789.125, 123456792.0f},
    };
    std::vector<double> vector;
    for (const Value &v : values) vector.push_back(v.sent);
    // Every element once, last first.
    std::vector<int32_t> list;
    // Counts down with a signed int, since an unsigned index would never fall below 0. With the 12
    // values the list runs 11, 10, ... 0, so position and index differ everywhere and a mix-up of
    // the two shows.
    for (int i = static_cast<int>(vector.size()) - 1; i >= 0; --i) list.push_back(i);

    for (bool big : {false, true}) {
        for (int realSize : {4, 8}) {
            SCOPED_TRACE(std::string(big ? "--big-endian" : "little-endian") + " --real-size " +
                         std::to_string(realSize));
            // The same four checksum words go to the target here and into the record below. Words
            // such as 0x11 change when their bytes are swapped, so reading the block in the wrong
            // order ends in a mismatch.
            std::vector<std::string> args{"--real-size", std::to_string(realSize), "--checksum",
                                          "0x11,0x22222222,0xfedcba98,4"};
            if (big) args.push_back("--big-endian");
            auto tgtsim = startTarget(args);
            SimRecord r(vector, list, {0x11, 0x22222222, 0xfedcba98, 4});
            // No download bit is needed: connecting sends the current list by itself, so this one
            // call covers connect, download and close.
            act(r, kConnect | kClose, target(tgtsim->port()));
            EXPECT_EQ(r.sim.status, 0) << r.message();
            EXPECT_EQ(locks(), 0);
            ASSERT_TRUE(tgtsim->waitForLog("CLOSE: connection 1 closed")) << tgtsim->log();

            const std::vector<Applied> applied = appliedIn(tgtsim->log(), realSize);
            // Has to stop the test on failure, because the loop below indexes applied by list
            // position.
            ASSERT_EQ(applied.size(), list.size()) << tgtsim->log();
            for (std::size_t k = 0; k < list.size(); ++k) {
                const Value &v = values[list[k]];
                // Widening a single to double is exact, so both real sizes can share one bitwise
                // comparison.
                const double expected = realSize == 4 ? static_cast<double>(v.asSingle) : v.sent;
                EXPECT_EQ(applied[k].index, list[k]);
                EXPECT_TRUE(sameBits(applied[k].value, expected))
                    << "list position " << k << ": sent " << v.sent << ", target holds "
                    << applied[k].value << ", expected " << expected;
            }
        }
    }
}

// Checks that one connection lasts over several calls, that each download takes the values and
// indices as they are at that moment, and that the same record can connect again after a close.
// The whole log is compared, so an extra, missing or reordered message fails too.
TEST_F(TgtsimLinkTest, DownloadAndCloseSequencesAcrossCalls) {
    auto tgtsim = startTarget({"--big-endian", "--real-size", "4", "--params", "3"});
    SimRecord r({1.5, 2.5, 3.5}, {});
    // Connect downloads the current (empty) list at once.
    act(r, kConnect, target(tgtsim->port()));
    ASSERT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(locks(), 1);
    r.indices = {1};
    // Names no target: the call goes over the connection that the first call left open, which is
    // why the log shows a single connection up to the close.
    act(r, kDownload);
    r.values[2] = -8;
    r.indices = {0, 2};
    act(r, kDownload);
    r.values[2] = 9;
    r.indices = {2};
    act(r, kDownload | kClose);  // download, then close
    EXPECT_EQ(r.sim.status, 0) << r.message();
    EXPECT_EQ(locks(), 0);

    // 3: connect, download, and download a second time.
    r.values[1] = 0.25;
    r.indices = {1};
    // Connecting sends the list once and the download bit sends it again, so param[1] = 0.25 is
    // expected twice on connection 2.
    act(r, kConnect | kDownload, target(tgtsim->port()));
    EXPECT_EQ(r.sim.status, 0) << r.message();
    act(r, kClose);
    EXPECT_EQ(locks(), 0);
    ASSERT_TRUE(tgtsim->waitForLog("CLOSE: connection 2 closed")) << tgtsim->log();

    const std::string log = tgtsim->log();
    // With real size 4 an entry takes 8 bytes, a 4-byte index and a 4-byte single, so two
    // parameters make 16 bytes. The first download has no entries because the list was still empty
    // at connect.
    const char *const expected =
        "connection 1 from 127.0.0.1:*\n"
        "CONNECTION: sent CONN_RESPONSE\n"
        "P_DOWNLOAD: 0 parameters (0 bytes)\n"
        "PDL_RESPONSE: sent\n"
        "P_DOWNLOAD: 1 parameters (8 bytes)\n"
        "  param[1] = 2.5\n"
        "PDL_RESPONSE: sent\n"
        "P_DOWNLOAD: 2 parameters (16 bytes)\n"
        "  param[0] = 1.5\n"
        "  param[2] = -8\n"
        "PDL_RESPONSE: sent\n"
        "P_DOWNLOAD: 1 parameters (8 bytes)\n"
        "  param[2] = 9\n"
        "PDL_RESPONSE: sent\n"
        "CLOSE: connection 1 closed\n"
        "connection 2 from 127.0.0.1:*\n"
        "CONNECTION: sent CONN_RESPONSE\n"
        "P_DOWNLOAD: 1 parameters (8 bytes)\n"
        "  param[1] = 0.25\n"
        "PDL_RESPONSE: sent\n"
        "P_DOWNLOAD: 1 parameters (8 bytes)\n"
        "  param[1] = 0.25\n"
        "PDL_RESPONSE: sent\n"
        "CLOSE: connection 2 closed\n";
    // The client ports vary: compare with them blanked out.
    std::string blanked;
    // Leaves the first log line out of the comparison. If there were no newline, npos + 1 would
    // wrap to 0 and the whole log would be kept.
    std::istringstream lines(log.substr(log.find('\n') + 1));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("connection ", 0) == 0 && line.find(" from 127.0.0.1:") != std::string::npos)
            line = line.substr(0, line.rfind(':') + 1) + "*";
        blanked += line + "\n";
    }
    EXPECT_EQ(blanked, expected);
}

// The two checksums differ in the last word only, 4 against 5, so all four words have to be
// compared for the mismatch to be found. The second record then uses the same target process,
// which shows that the refused connection did not end it.
TEST_F(TgtsimLinkTest, AChecksumMismatchClosesAndTheTargetServesTheNextConnection) {
    auto tgtsim = startTarget({"--checksum", "1,2,3,4"});
    SimRecord wrong({1.0}, {0}, {1, 2, 3, 5});
    act(wrong, kConnect | kDownload | kClose, target(tgtsim->port()));
    EXPECT_EQ(wrong.sim.status, -1);
    EXPECT_EQ(wrong.message(), "Model CHECKSUM mismatch, update target code image.\n");
    EXPECT_EQ(locks(), 0);
    EXPECT_TRUE(tgtsim->waitForLog("CLOSE: connection 1 closed")) << tgtsim->log();

    SimRecord right({1.0}, {0}, {1, 2, 3, 4});
    act(right, kConnect | kClose, target(tgtsim->port()));
    EXPECT_EQ(right.sim.status, 0) << right.message();
    EXPECT_TRUE(tgtsim->waitForLog("CLOSE: connection 2 closed")) << tgtsim->log();
    EXPECT_NE(tgtsim->log().find("  param[0] = 1\n"), std::string::npos);
}

}  // namespace
}  // namespace extlink::testing
