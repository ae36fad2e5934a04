// tgtsim --model runs its model: the loopback example's signals and DAC writes as
// the run goes, downloads that take effect whole at the step the log names, values a
// block refuses, clients that misbehave while the model steps, and the end of a run
// on SIGTERM.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "hostsim/sim/log.h"
#include "targetsim/tests/run_testing.h"

namespace tgtsim::testing {
namespace {

constexpr double kStep = 0.001;
constexpr double kCount = 5.0 / 4096;  // one count of the loopback board's converters

double sine(double amplitude, double t) { return 2.5 + amplitude * std::sin(2 * std::numbers::pi * t); }

// Every row k is step k: its time, the sine of `amplitudeAt(k)` on the DAC, and the
// read-back within one count of it.
void expectLoopbackRows(const std::vector<std::vector<double>> &rows, const std::function<double(long long)> &amplitudeAt) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("row of step " + std::to_string(k));
        ASSERT_EQ(rows[k].size(), 3u);
        const double t = static_cast<double>(k) * kStep;
        EXPECT_NEAR(rows[k][0], t, 1e-9);
        EXPECT_NEAR(rows[k][1], sine(amplitudeAt(static_cast<long long>(k)), t), 1e-9);
        EXPECT_NEAR(rows[k][2], rows[k][1], kCount);
    }
}

// The DAC writes: the start call's of the Initial Output (0 V), one per step, each
// the code of that step's set value, and the end call's of the Final Output (0 V).
void expectDacWrites(const std::vector<DacWrite> &writes, const std::vector<std::vector<double>> &rows) {
    ASSERT_EQ(writes.size(), rows.size() + 2);
    EXPECT_EQ(writes.front().code, 0u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("DAC write of step " + std::to_string(k));
        EXPECT_NEAR(writes[k + 1].time, rows[k][0], 1e-9);
        EXPECT_EQ(writes[k + 1].code, dacCode(rows[k][1]));
    }
    EXPECT_EQ(writes.back().code, 0u);
    EXPECT_NEAR(writes.back().time, rows.back()[0], 1e-9);
}

TEST(TgtsimRun, RunsTheModelUntilSigtermAndEndsItCleanly) {
    RunningTarget target(kLoopbackModel);
    ASSERT_GT(target.port(), 0);
    ASSERT_TRUE(target.waitForRows(1000)) << target.log();
    const hostsim::ProcessResult r = target.stop(SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<double>> rows = target.rows();
    ASSERT_GE(rows.size(), 1000u);
    // The last line, on standard error and in the log, counts the steps: every one of
    // them is in the CSV.
    const std::string last = "tgtsim: loopback: stopped by SIGTERM after " + std::to_string(rows.size()) +
                             " steps, t = 0 to ";
    EXPECT_EQ(lastLine(r.err).rfind(last, 0), 0u) << r.err;
    EXPECT_EQ(lastLine(target.log()).rfind(last, 0), 0u) << target.log();
    EXPECT_NE(r.err.find("tgtsim: realtime: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wake-up lateness median "), std::string::npos) << r.err;
    expectLoopbackRows(rows, [](long long) { return 2.5; });
    expectDacWrites(dacWrites(target.portLogPath()), rows);
}

TEST(TgtsimRun, RunsToItsStopTimeIncluded) {
    RunningTarget target(kLoopbackModel, {"--stop", "0.25"});
    const hostsim::ProcessResult r = target.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lastLine(r.err), "tgtsim: loopback: 251 steps, t = 0 to 0.25 s");
    const std::vector<std::vector<double>> rows = target.rows();
    ASSERT_EQ(rows.size(), 251u);
    expectLoopbackRows(rows, [](long long) { return 2.5; });
    expectDacWrites(dacWrites(target.portLogPath()), rows);
}

// Every 10 s of the run the log reports the steps, the overruns and the lateness.
TEST(TgtsimRun, TheLogReportsTheRunEveryTenSeconds) {
    simtest::Folder dir;
    const std::string model = dir.write("slow.json", R"({"name": "slow", "step": 0.25, "blocks": [
        {"name": "wave", "kind": "sine"}, {"name": "scope", "kind": "logger"}], "lines": [{"from": "wave", "to": "scope"}]})");
    RunningTarget target(model, {"--stop", "10"});
    const hostsim::ProcessResult r = target.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = target.log();
    const std::size_t at = log.find("tgtsim: at t=9.75 s: 40 steps; ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("wake-up lateness median ", at), std::string::npos) << log;
    EXPECT_NE(log.find(" over 40 steps\n", at), std::string::npos) << log;
    EXPECT_EQ(lastLine(log), "tgtsim: slow: 41 steps, t = 0 to 10 s");
}

// The amplitude set while the model runs: every step before the one the log names
// writes the old sine, every step from it the new one.
TEST(TgtsimRun, ADownloadTakesEffectAtTheStepTheLogNames) {
    RunningTarget target(kLoopbackModel);
    ASSERT_TRUE(target.waitForRows(200)) << target.log();
    const hostsim::ProcessResult set = ext(kLoopbackModel, target.port(), {"--set", "wave.amplitude[0]=1"});
    ASSERT_EQ(set.status, 0) << set.err;
    ASSERT_TRUE(target.waitForLog("  wave.amplitude[0] = 1 (param[0])\nP_DOWNLOAD: applied at t=")) << target.log();
    const long long applied = appliedStep(target.log());
    ASSERT_GE(applied, 200);
    ASSERT_TRUE(target.waitForRows(static_cast<std::size_t>(applied) + 200)) << target.log();
    EXPECT_NE(target.log().find("P_DOWNLOAD: applied at t=" + hostsim::sim::formatTime(static_cast<double>(applied) * kStep) + " s (step " +
                                std::to_string(applied) + ")\n"),
              std::string::npos)
        << target.log();
    ASSERT_EQ(target.stop().status, 0);
    const std::vector<std::vector<double>> rows = target.rows();
    expectLoopbackRows(rows, [&](long long k) { return k < applied ? 2.5 : 1.0; });
    expectDacWrites(dacWrites(target.portLogPath()), rows);
}

// A setpoint (a step block) and a gain after it, downloaded together: both change at
// the same step, so no row shows one new value without the other.
TEST(TgtsimRun, TwoValuesOfTwoBlocksChangeInTheSameStep) {
    simtest::Folder dir;
    const std::string model = dir.write("pair.json", R"({"name": "pair", "step": 0.001, "blocks": [
        {"name": "setpoint", "kind": "step", "time": 0, "final": 1},
        {"name": "k", "kind": "gain", "gain": 2},
        {"name": "scope", "kind": "logger", "labels": ["set", "out"]}],
      "lines": [{"from": "setpoint", "to": "k"}, {"from": "setpoint", "to": "scope:0"}, {"from": "k", "to": "scope:1"}]})");
    RunningTarget target(model);
    ASSERT_TRUE(target.waitForRows(100)) << target.log();
    for (int round = 0; round < 20; ++round) {
        const double set = round + 3, gain = round + 5;
        const hostsim::ProcessResult r = ext(model, target.port(), {"--set", "setpoint.final[0]=" + std::to_string(set),
                                                                    "--set", "k.gain[0]=" + std::to_string(gain)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_TRUE(target.waitForLog("P_DOWNLOAD: applied at t=")) << target.log();
    ASSERT_EQ(target.stop().status, 0);
    const std::vector<std::vector<double>> rows = target.rows();
    double set = 1, gain = 2;
    int changes = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (rows[k][1] != set) {
            ++changes;
            set = rows[k][1];
            gain = set + 2;  // downloaded with it
            EXPECT_EQ(appliedStep(target.log(), changes - 1), static_cast<long long>(k)) << target.log();
        }
        EXPECT_EQ(rows[k][2], set * gain) << "step " << k;
    }
    EXPECT_EQ(changes, 20);
}

// A PC-bus input's gain outside its table: veltrane ext refuses it with the block's
// message before anything is sent; sent raw by a client, with a new amplitude in the
// same download, the target refuses the whole download and the sine keeps its
// amplitude.
TEST(TgtsimRun, AValueTheBlockRefusesIsNeverApplied) {
    RunningTarget target(kLoopbackModel);
    ASSERT_TRUE(target.waitForRows(50)) << target.log();
    const hostsim::ProcessResult r = ext(kLoopbackModel, target.port(), {"--set", "adc.3[0]=3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veltrane: download of 1 parameter to 127.0.0.1 port " + std::to_string(target.port()) +
                         " not sent: " + kLoopbackModel +
                         ": block 'adc' (pbvi): The specified hardware gain is not supported.\n");
    EXPECT_NE(r.out.find("veltrane: closed the connection"), std::string::npos) << r.out;
    ASSERT_TRUE(target.waitForLog("CLOSE: connection 1 closed")) << target.log();
    EXPECT_EQ(target.log().find("adc.3[0]"), std::string::npos) << target.log();

    Client c(target.port());
    ASSERT_EQ(handshake(c).size(), 24u);
    c.send(download({{0, 1.0}, {10, 3}}));  // wave.amplitude[0], adc.3[0]
    const Bytes answer = c.receive(8);
    ASSERT_EQ(answer.size(), 8u);
    EXPECT_NE(answer[0], kPdlResponse[0]);
    EXPECT_TRUE(target.waitForLog("P_DOWNLOAD: refused by block 'adc' (pbvi): The specified hardware gain is not "
                                  "supported.; nothing applied\n"))
        << target.log();
    // The connection goes on: a download the blocks accept is taken.
    c.send(download({{10, 2}}));
    EXPECT_EQ(c.receive(8), kPdlResponse);
    const std::size_t seen = target.rows().size();
    ASSERT_TRUE(target.waitForRows(seen + 100));
    ASSERT_EQ(target.stop().status, 0);
    expectLoopbackRows(target.rows(), [](long long) { return 2.5; });
}

// While a client stays silent, breaks off inside a download, announces a huge payload
// or sends its message a byte at a time, the model steps on; the next client is
// served.
TEST(TgtsimRun, ClientsThatMisbehaveDoNotStopTheSteps) {
    RunningTarget target(kLoopbackModel, {"--idle-timeout", "2", "--message-timeout", "3"});
    ASSERT_TRUE(target.waitForRows(10)) << target.log();
    auto stepsGoOn = [&] {
        const std::size_t before = target.rows().size();
        return target.waitForRows(before + 100);
    };
    {
        Client silent(target.port());
        EXPECT_TRUE(stepsGoOn());
        EXPECT_TRUE(target.waitForLog("connection 1: client was idle for 2 s; closing the connection\n"));
    }
    {
        Client dropping(target.port());
        ASSERT_EQ(handshake(dropping).size(), 24u);
        dropping.send(cat({downloadHeader(24), {0, 0, 0, 0, 0}}));
        EXPECT_TRUE(stepsGoOn());
        dropping.reset();
        EXPECT_TRUE(target.waitForLog("P_DOWNLOAD: client reset the connection after 5 of 24 payload bytes; nothing "
                                      "applied\n"))
            << target.log();
    }
    {
        Client huge(target.port());
        ASSERT_EQ(handshake(huge).size(), 24u);
        huge.send(downloadHeader(0xFFFFFFF0u));
        EXPECT_TRUE(huge.closedByPeer());
        EXPECT_TRUE(stepsGoOn());
        EXPECT_TRUE(target.waitForLog("are more than the 11-element parameter vector holds; dropping the connection"))
            << target.log();
    }
    {
        // One byte every 0.5 s never lets the idle timeout run out; the message deadline
        // does, before the eighth byte.
        Client slow(target.port());
        try {
            for (unsigned char b : kConnection) {
                slow.send({b});
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        } catch (const std::runtime_error &) {
            // closed by the target: the bytes after it find no connection
        }
        EXPECT_TRUE(stepsGoOn());
        EXPECT_TRUE(target.waitForLog("client did not send the whole message within 3 s after "));
    }
    const hostsim::ProcessResult set = ext(kLoopbackModel, target.port(), {"--set", "wave.amplitude[0]=2"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(target.waitForLog("  wave.amplitude[0] = 2 (param[0])\nP_DOWNLOAD: applied at t=")) << target.log();
    EXPECT_EQ(target.stop().status, 0);
}

}  // namespace
}  // namespace tgtsim::testing
