// veltrane ext against a real tgtsim --model on a free loopback port: a changed
// parameter is applied with its new value in every byte order and real size, the
// whole vector goes when nothing is named, a structural change of the model fails the
// handshake, and an interactive session sets, downloads and closes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "hostsim/ext/tests/ext_testing.h"
#include "hostsim/sim/tests/sim_testing.h"
#include "targetsim/tests/target_testing.h"

namespace {

// Runs the command against a live simulated target and checks both ends: the command's output and
// status, and the target's log of what arrived. A test starts its target first, takes the port
// from it, runs the command to its end, then waits for the log text. The log is the proof that
// values were sent, in which order and in which download, since the command's own output tells
// only its side. Model changes are made on a copy of the example in a temporary folder.
const std::string kLoopback = std::string(VA_SOURCE_DIR) + "/examples/loopback.json";

// tgtsim --model on the loopback example.
std::unique_ptr<tgtsim::Launch> startTarget(std::vector<std::string> args) {
    // Put in front, so a test passes just its extra options and the model is always given.
    args.insert(args.begin(), {"--model", kLoopback});
    return tgtsim::testing::startTarget(std::move(args));
}

std::vector<std::string> at(const tgtsim::Launch &t) {
    return {"--target", "127.0.0.1", "--port", std::to_string(t.port())};
}

// Takes the first list by value and appends to that copy, so the target's address comes before the
// test's own options.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ExtSession, AChangedParameterIsAppliedWithItsNewValueInEveryByteOrderAndRealSize) {
    for (const char *order : {"--little-endian", "--big-endian"}) {
        for (const char *realSize : {"4", "8"}) {
            SCOPED_TRACE(std::string(order) + " --real-size " + realSize);
            // A new target for each combination starts with an empty log and counts its
            // connections afresh, which is why "connection 1" can be expected every time.
            auto target = startTarget({order, "--real-size", realSize});
            // A 4-byte real holds 1.5 exactly but must round 0.1, so the pair covers both an exact
            // and a rounded value.
            exttest::Run r = exttest::ext(kLoopback, with(at(*target), {"--set", "dac.3[0]=1.5", "dac.4[0]=0.1"}));
            EXPECT_FALSE(r.hung);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const std::string where = "127.0.0.1 port " + std::to_string(target->port());
            EXPECT_EQ(simtest::lines(r.out),
                      (std::vector<std::string>{"veltrane: connected to " + where +
                                                    "; the target runs this build of model \"loopback\" (checksum "
                                                    "0x5ea1f9c1 0xb6856ed4 0x26034a5f 0x908add6b)",
                                                "veltrane: downloaded 2 parameters to " + where + ":",
                                                "  dac.3[0] = 1.5", "  dac.4[0] = 0.1",
                                                "veltrane: closed the connection to " + where}));
            // 0.1 as a single is shown as the single's shortest form: 0.1 too.
            EXPECT_TRUE(target->waitForLog("  dac.3[0] = 1.5 (param[6])\n  dac.4[0] = 0.1 (param[7])\n"))
                << target->log();
            EXPECT_TRUE(target->waitForLog("CLOSE: connection 1 closed"));
        }
    }
}

TEST(ExtSession, WithNothingChangedOrNamedTheWholeVectorGoes) {
    auto target = startTarget({});
    exttest::Run r = exttest::ext(kLoopback, at(*target));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("downloaded 11 parameters"), std::string::npos) << r.out;
    // Each parameter takes 12 bytes, so 11 of them make 132. The numbers in param[...] are the
    // vector indices, here in rising order from 0.
    EXPECT_TRUE(target->waitForLog("P_DOWNLOAD: 11 parameters (132 bytes)\n  wave.amplitude[0] = 2.5 (param[0])\n"
                                   "  wave.frequency[0] = 1 (param[1])\n  wave.phase[0] = 0 (param[2])\n"
                                   "  wave.bias[0] = 2.5 (param[3])\n  dac.2[0] = 0 (param[4])\n"
                                   "  dac.2[1] = 5 (param[5])\n  dac.3[0] = 0 (param[6])\n"))
        << target->log();
    // The last entry is followed directly by the confirmation and the CLOSE, so no second download
    // slipped in.
    EXPECT_TRUE(target->waitForLog("  adc.3[0] = 1 (param[10])\nPDL_RESPONSE: sent\nCLOSE"));
    // --download names go alone.
    r = exttest::ext(kLoopback, with(at(*target), {"--download", "adc.3[0]", "dac.2[1]"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(target->waitForLog("  adc.3[0] = 1 (param[10])\n  dac.2[1] = 5 (param[5])\nPDL_RESPONSE"));
}

TEST(ExtSession, AStructuralChangeOfTheModelFailsTheHandshakeAndAChangeOfValueDoesNot) {
    // One target serves both runs, so the second also shows that a refused handshake leaves it
    // able to accept the next connection.
    auto target = startTarget({});
    simtest::Folder dir;
    const std::string original = [&] {
        std::ifstream in(kLoopback);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }();
    // Each call starts from the original text, so the changes do not add up. If the searched text
    // were not in the example, replace would throw for the position npos, and the test would fail
    // instead of running on an unchanged model.
    auto changed = [&](const std::string &from, const std::string &to) {
        std::string text = original;
        text.replace(text.find(from), from.size(), to);
        return dir.write("changed.json", text);
    };
    // The ADC sampled every 2 ms in place of every 1 ms.
    exttest::Run r = exttest::ext(changed("1, 1, 0.001, 1]", "1, 1, 0.002, 1]"), at(*target));
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string where = "127.0.0.1 port " + std::to_string(target->port());
    EXPECT_EQ(r.err, "veltrane: connect to " + where + " failed: the target runs another build of this model: "
                     "generate its code again (veltrane kgx) and restart the target (tgtlink: Model CHECKSUM "
                     "mismatch, update target code image.)\n");
    // The mismatch is found after the connection is made, so the target must still be told to
    // close.
    EXPECT_TRUE(target->waitForLog("CLOSE: connection 1 closed"));

    // Another starting value is tuning, not another build.
    r = exttest::ext(changed("0, 0, 1, 0.001, 1]", "2.5, 0, 1, 0.001, 1]"), at(*target));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(target->waitForLog("  dac.3[0] = 2.5 (param[6])"));
}

TEST(ExtSession, AnInteractiveSessionSetsDownloadsListsAndClosesAtTheEndOfItsInput) {
    auto target = startTarget({});
    // The --download option is carried out before the first command is read: the log shows
    // dac.3[0] going with its old value 0 ahead of the values set in the session.
    exttest::Run r = exttest::ext(kLoopback, with(at(*target), {"--interactive", "--download", "dac.3[0]"}),
                                  "# tuning the DAC's start value\n"
                                  "set dac.3[0] 1.25\n"
                                  "set dac.4[0] 4\n"
                                  "list\n"
                                  "download\n"
                                  "set dac.3[0] 2\n"
                                  "\n");
    EXPECT_FALSE(r.hung);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("ext> "), std::string::npos);  // standard input is no terminal: no prompt
    // The list comes before the download, so both set parameters carry the star and the untouched
    // adc.2[0] does not.
    EXPECT_NE(r.out.find("* [6] dac.3[0] = 1.25  Initial Output\n* [7] dac.4[0] = 4  Final Output\n  [8] adc.2[0] = 0  Input Range\n"), std::string::npos)
        << r.out;
    // The running model takes the changed values from a step on, which the log names.
    EXPECT_TRUE(target->waitForLog("  dac.3[0] = 0 (param[6])\nPDL_RESPONSE: sent\n"
                                   "P_DOWNLOAD: 2 parameters (24 bytes)\n"
                                   "  dac.3[0] = 1.25 (param[6])\n  dac.4[0] = 4 (param[7])\nP_DOWNLOAD: applied at t="))
        << target->log();
    // The leading ")" ends the "applied" line, so this checks that the confirmation follows the
    // change in the model and that the close comes next, with no further download.
    EXPECT_TRUE(target->waitForLog(")\nPDL_RESPONSE: sent\nCLOSE: connection 1 closed")) << target->log();
    // The value set after the last download was not sent.
    EXPECT_EQ(target->log().find("dac.3[0] = 2 "), std::string::npos);
}

TEST(ExtSession, AFailedCommandOfAnInteractiveSessionIsReportedAndTheSessionGoesOn) {
    auto target = startTarget({});
    // The three bad commands fail for different reasons: a position that does not exist, an
    // unknown command and a bad value. The download after them must still work, and the set after
    // close must have no effect.
    exttest::Run r = exttest::ext(kLoopback, with(at(*target), {"--interactive", "--set", "adc.3[0]=2"}),
                                  "set dac.9[0] 1\nfly\nset dac.3[0] x\ndownload dac.2[0]\nclose\nset dac.3[0] 3\n");
    EXPECT_FALSE(r.hung);
    // Failed commands give status 1 even though the session went on and closed normally.
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> err = simtest::lines(r.err);
    // The unknown command is followed by the list of commands, whose length is not pinned here;
    // hence a lower bound, and the last line taken from the back.
    ASSERT_GE(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "veltrane: dac.9[0]: block 'dac' (pbvo) has 7 parameters (1 = the first)");
    EXPECT_EQ(err[1], "veltrane: unknown command 'fly'; the commands are:");
    EXPECT_EQ(err.back(), "veltrane: set dac.3[0]: 'x' is not a number");
    EXPECT_TRUE(target->waitForLog("  adc.3[0] = 2 (param[10])\nP_DOWNLOAD: applied at t=")) << target->log();
    // The --set value went with the download before the session, so this one holds dac.2[0] alone,
    // unchanged but named.
    EXPECT_TRUE(target->waitForLog(")\nPDL_RESPONSE: sent\nP_DOWNLOAD: 1 parameters (12 bytes)\n"
                                   "  dac.2[0] = 0 (param[4])\nPDL_RESPONSE: sent\nCLOSE: connection 1 closed"))
        << target->log();
    // Nothing after close is read.
    EXPECT_EQ(r.out.find("dac.3[0] = 3"), std::string::npos);
}

TEST(ExtSession, AnInteractiveSetRefusesAValuePastTheRangeOfADoubleAndTakesInf) {
    auto target = startTarget({});
    exttest::Run r = exttest::ext(kLoopback, with(at(*target), {"--interactive", "--download", "dac.3[0]"}),
                                  "set dac.3[0] 1e999\nset dac.4[0] -1e400\ndownload\nset dac.3[0] -Inf\ndownload\n");
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        simtest::lines(r.err),
        (std::vector<std::string>{
            "veltrane: set dac.3[0]: '1e999' is past the range of a double (an infinite value is written Inf)",
            "veltrane: set dac.4[0]: '-1e400' is past the range of a double (an infinite value is written Inf)"}));
    // Neither refused value was sent: the first download after them sends the whole vector
    // as it was, and -Inf goes as -Inf.
    EXPECT_TRUE(target->waitForLog("P_DOWNLOAD: 1 parameters (12 bytes)\n  dac.3[0] = -inf (param[6])\n"))
        << target->log();
    // param[7] is dac.4[0], whose refused -1e400 would have shown up here as an infinity.
    EXPECT_EQ(target->log().find("inf (param[7])"), std::string::npos) << target->log();
}

}  // namespace
