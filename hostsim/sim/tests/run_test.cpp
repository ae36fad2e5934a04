// Runs through the veltrane command: the order of the calls a run makes, what
// reaches the log, failures in each phase, Ctrl-C, the built-in blocks, widths and
// sample times.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hostsim/sim/log.h"
#include "hostsim/sim/tests/sim_testing.h"

using namespace simtest;
using hostsim::sim::formatTime;

namespace {

// Three test blocks a, b, c (b told where to fail) logged side by side.
std::string threeBlocks(const std::string &failIn, int failAt) {
    // failIn names the phase in which b fails and is pasted between quotes without escaping.
    // failAt matters for "step", where it is the number of the failing output call counted from 1:
    // 4 fails at t=0.003. "none" with 0 gives a run without a failure.
    return R"({"step": 0.001, "stop": 0.009, "blocks": [
        {"name": "a", "plugin": "testsim", "parameters": ["a", "none", 0]},
        {"name": "b", "plugin": "testsim", "parameters": ["b", ")" + failIn + R"(", )" + std::to_string(failAt) + R"(]},
        {"name": "c", "plugin": "testsim", "parameters": ["c", "none", 0]},
        {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "a", "to": "scope:0"}, {"from": "b", "to": "scope:1"}, {"from": "c", "to": "scope:2"}]})";
}

TEST(Run, CompletesWithEveryStepLoggedAndEveryBlockEnded) {
    Folder dir;
    dir.write("m.json", threeBlocks("none", 0));
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Start calls and end calls are both made in the model's block order; the end calls are not
    // made in reverse.
    EXPECT_EQ(r.out, "a: start\nb: start\nc: start\na: end\nb: end\nc: end\n");
    EXPECT_EQ(r.err, "veltrane: m: 10 steps, t = 0 to 0.009 s\n");
    Table csv = readCsv(dir.file("log.csv"));
    // The header and ten steps: 0.009 s holds nine intervals of 0.001 s, and both ends are
    // stepped.
    ASSERT_EQ(csv.size(), 11u);
    EXPECT_EQ(csv[0], (std::vector<std::string>{"time", "a", "b", "c"}));
    EXPECT_EQ(csv[1], (std::vector<std::string>{"0", "1", "1", "1"}));
    // A testsim block puts out the number of its output call, so a value equals its row's index in
    // the file, and a step that was skipped or run twice would show.
    EXPECT_EQ(csv[10], (std::vector<std::string>{"0.009", "10", "10", "10"}));
}

// Block b fails in one phase: every block whose start call was made gets its end call,
// the log keeps the steps completed before the failure, and the run fails.
TEST(Run, AFailureInEachPhaseEndsTheStartedBlocksAndKeepsTheCompletedSteps) {
    // err holds the lines of standard error in order: first the block and the phase, then how many
    // steps were completed.
    struct Case {
        const char *failIn;
        int failAt;
        const char *out;
        std::vector<std::string> err;
        std::size_t csvRows;  // the header included
    };
    // The output when all three blocks got as far as their start call. The two start cases lack c
    // in both halves: b's failure stops the start calls before c, so c gets no end call either,
    // while b gets one although its start failed.
    const char *all = "a: start\nb: start\nc: start\na: end\nb: end\nc: end\n";
    // For "step" at call 4, the steps at 0, 0.001 and 0.002 s are complete, which makes three rows
    // and the header. The failing step at 0.003 s leaves no row. A failure in the end call comes
    // after the last step, so the log has its full eleven rows and the run still returns 1.
    const Case cases[] = {
        {"start", 0, "a: start\nb: start\na: end\nb: end\n",
         {"m.json: block 'b' (testsim) at the start of the run: testsim: told to fail in its start call",
          "veltrane: the run failed after 0 of 10 steps; log.csv holds the 0 steps before it"},
         1},
        {"start-silently", 0, "a: start\nb: start\na: end\nb: end\n",
         {"m.json: block 'b' (testsim) at the start of the run: an error with no message",
          "veltrane: the run failed after 0 of 10 steps; log.csv holds the 0 steps before it"},
         1},
        {"step", 4, all,
         {"m.json: block 'b' (testsim) at t=0.003 s: testsim: told to fail in this output call",
          "veltrane: the run failed after 3 of 10 steps; log.csv holds the 3 steps before it"},
         4},
        {"end", 0, all,
         {"m.json: block 'b' (testsim) at the end of the run: testsim: told to fail in its end call",
          "veltrane: the run failed after 10 of 10 steps; log.csv holds the 10 steps before it"},
         11},
    };
    for (const Case &c : cases) {
        // A fresh folder for each case, so that a log left by the case before cannot pass for this
        // one's.
        Folder dir;
        dir.write("m.json", threeBlocks(c.failIn, c.failAt));
        hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
        EXPECT_EQ(r.status, 1) << c.failIn;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(lines(r.err), c.err);
        Table csv = readCsv(dir.file("log.csv"));
        ASSERT_EQ(csv.size(), c.csvRows) << c.failIn;
        // Row i belongs to time 0.001 * (i - 1), so row 4 would be 0.003 s. The time goes through
        // the log's own formatTime, which keeps floating-point noise from causing a mismatch.
        for (std::size_t i = 1; i < csv.size(); ++i)
            EXPECT_EQ(csv[i], (std::vector<std::string>{formatTime(0.001 * static_cast<double>(i - 1)), std::to_string(i), std::to_string(i), std::to_string(i)}));
    }
}

TEST(Run, ABlockFailingInACalledSubsystemIsTheOneReported) {
    Folder dir;
    // The block job calls the subsystem body, so inner runs inside job's own step. inner fails at
    // its second output call, at t=0.001 s.
    dir.write("m.json", R"({"step": 0.001, "stop": 0.009, "blocks": [
        {"name": "job", "plugin": "osjob", "parameters": ["tCtrl", 50, 0]},
        {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "inner", "to": "scope"}],
      "calls": [{"from": "job", "to": "body"}],
      "subsystems": [{"name": "body", "blocks": [{"name": "inner", "plugin": "testsim", "parameters": ["inner", "step", 2]}]}]})");
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "inner: start\ninner: end\n");
    // The failure passes through the calling block on its way out, yet the message must name
    // inner, where it arose, and not job.
    EXPECT_EQ(lines(r.err).at(0), "m.json: block 'inner' (testsim) at t=0.001 s: testsim: told to fail in this output call");
    // The first step was complete and is kept. The second failed inside the call and adds no row.
    EXPECT_EQ(readCsv(dir.file("log.csv")), (Table{{"time", "inner"}, {"0", "1"}}));
}

TEST(Run, CtrlCEndsTheRunCleanlyAndKeepsTheLog) {
    Folder dir;
    // At 600 s of paced time the run cannot reach its stop within the test, so the signal is what
    // ends it.
    dir.write("m.json", R"({"step": 0.01, "stop": 600, "blocks": [
        {"name": "a", "plugin": "testsim", "parameters": ["a", "none", 0]}, {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "a", "to": "scope"}]})");
    std::vector<std::string> argv = {veltranePath(), "sim", "m.json", "--realtime", "--log", "log.csv"};
    hostsim::RunningProcess p = hostsim::startProcess(veltranePath(), argv, dir.path().string());
    // Wait until the log shows the run is under way (its rows are flushed every quarter second).
    for (int i = 0; i < 600 && readCsv(dir.file("log.csv")).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait above gives up after 600 tries of 50 ms, about 30 s, without failing. A run that
    // never got under way is caught further down, where the log must have at least three rows.
    ASSERT_EQ(::kill(p.pid, SIGINT), 0);
    hostsim::ProcessResult r = hostsim::finishProcess(p);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ(r.status, 130) << r.err;
    // The interrupted run still makes the end call, as a completed one does.
    EXPECT_EQ(r.out, "a: start\na: end\n");
    std::vector<std::string> err = lines(r.err);
    // The lines below are reached by index, so there must be at least three: the stepping thread's
    // priority, the lateness figures and the interruption, in this order.
    ASSERT_GE(err.size(), 3u);
    EXPECT_EQ(err[0].rfind("veltrane: realtime: stepping at ", 0), 0u) << r.err;
    EXPECT_EQ(err[1].rfind("veltrane: realtime: ", 0), 0u) << r.err;
    EXPECT_NE(err[1].find("; wake-up lateness median "), std::string::npos) << r.err;
    EXPECT_EQ(err[2].rfind("veltrane: interrupted after ", 0), 0u) << r.err;
    Table csv = readCsv(dir.file("log.csv"));
    // Header and two steps at least, so that the loop below has something to compare. It uses
    // at(1), which throws on a row cut off before its value.
    ASSERT_GE(csv.size(), 3u);
    // Every row complete, one per step, in order.
    for (std::size_t i = 1; i < csv.size(); ++i) EXPECT_EQ(csv[i].at(1), std::to_string(i));
}

// A file that cannot be opened reads as an empty string, so callers that need the contents must
// check for them, as the search for the stop time in the test below does.
std::string contentsOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ctrl-C while the outputs are written, after the last step, again and again: each
// output is written whole (as a run without Ctrl-C writes it), and the run still says
// it was interrupted, with status 130.
TEST(Run, CtrlCAfterTheLastStepKeepsEveryOutputWhole) {
    std::string model = contentsOf(std::string(VA_SOURCE_DIR) + "/examples/loopback.json");
    const std::string stop = "\"stop\": 2.0";
    // The replacement relies on this exact spelling in the example. If it were changed there,
    // replace would throw on npos; the assertion ends the test with a plain failure first.
    ASSERT_NE(model.find(stop), std::string::npos);
    model.replace(model.find(stop), stop.size(), "\"stop\": 300");  // a port log of some 40 MB
    const std::vector<std::string> outputs = {"--log", "log.csv", "--plot", "plot.svg", "--port-log", "port.log"};
    Folder whole, interrupted;
    whole.write("m.json", model);
    interrupted.write("m.json", model);
    // The same model and options without a signal, in a folder of its own, give the bytes the
    // interrupted run must match.
    const hostsim::ProcessResult reference = sim(whole, "m.json", outputs);
    ASSERT_EQ(reference.status, 0) << reference.err;

    std::vector<std::string> argv = {veltranePath(), "sim", "m.json"};
    argv.insert(argv.end(), outputs.begin(), outputs.end());
    hostsim::RunningProcess p = hostsim::startProcess(veltranePath(), argv, interrupted.path().string());
    // The plot file is made before the first step but written after the last step and
    // its end calls, as the port log is.
    auto writingOutputs = [&] {
        // The error_code form reports a missing file through ec instead of throwing, which matters
        // because the file may not exist yet at the first polls. An empty plot file does not
        // count: it shows that the run was set up, not that its steps are over.
        std::error_code ec;
        const auto plotSize = std::filesystem::file_size(interrupted.file("plot.svg"), ec);
        return (!ec && plotSize > 0) || std::filesystem::exists(interrupted.file("port.log"));
    };
    auto running = [&] {
        // The third field of /proc/PID/stat is the process state. A program that has ended stays
        // there as a zombie, state Z, until finishProcess collects it, so the file's existence
        // alone would not tell that it is over. Reading by blanks works because the program's name
        // has none in it.
        std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return stat && state != "Z";
    };
    // One deadline serves both loops below, so waiting for the outputs and sending signals
    // together take at most about 60 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polled at a very short interval because the signals have to arrive while the outputs are
    // still being written.
    while (running() && !writingOutputs() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    int signals = 0;
    // A signal goes out about every millisecond until the process has ended, so they land at many
    // points of the writing, and the later ones reach a run that was already interrupted.
    for (; running() && std::chrono::steady_clock::now() < deadline; ++signals) {
        // The process may end between the check and this call. As it has not been collected yet
        // its number still exists, and kill succeeds on a zombie too.
        ASSERT_EQ(::kill(p.pid, SIGINT), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const hostsim::ProcessResult r = hostsim::finishProcess(p, 60);
    // Without a signal sent, the comparisons below would pass for an ordinary run and show nothing
    // about Ctrl-C.
    ASSERT_GT(signals, 0) << "the run ended before its outputs were seen";
    EXPECT_EQ(r.status, 130) << r.err;
    const std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    // 300 s make 300001 steps with the one at 0. The count is the full one because the signals
    // come after the last step, yet the run is still reported as interrupted.
    EXPECT_EQ(err.back(),
              "veltrane: interrupted after 300001 of 300001 steps; log.csv, plot.svg, port.log hold the "
              "300001 steps before it");
    for (const char *file : {"log.csv", "plot.svg", "port.log"}) {
        SCOPED_TRACE(file);
        const std::string written = contentsOf(interrupted.file(file)), expected = contentsOf(whole.file(file));
        // The sizes are compared first so that a file cut short shows by how much. The contents
        // are compared as a bool, which keeps tens of megabytes out of the failure message.
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected);
    }
}

TEST(Run, BuiltInBlocksComputeTheirSignals) {
    Folder dir;
    // At t=1.5 the ramp is 1 + 2 * (1.5 - 0.5) = 3 and the step is 4, so the sum with signs +- is
    // -1. The pulse waits 0.5 s and then is 3 for half of each 1 s period: 3 at 0.5 and 1.5, 0 at
    // 1 and 2. The delay gives 7 first and then the step's value of the step before, so the change
    // at t=1 shows at 1.5.
    dir.write("m.json", R"({"step": 0.5, "stop": 2, "blocks": [
        {"name": "k", "kind": "constant", "value": [1, 2]},
        {"name": "st", "kind": "step", "time": 1, "initial": -1, "final": 4},
        {"name": "r", "kind": "ramp", "slope": 2, "start": 0.5, "initial": 1},
        {"name": "p", "kind": "pulse", "amplitude": 3, "period": 1, "duty": 0.5, "delay": 0.5},
        {"name": "g", "kind": "gain", "gain": [10, 100]},
        {"name": "s", "kind": "sum", "signs": "+-"},
        {"name": "m", "kind": "mux"},
        {"name": "d", "kind": "delay", "initial": 7},
        {"name": "scope", "kind": "logger", "labels": ["gained", "sum", "mux"]}],
      "lines": [{"from": "k", "to": "g"}, {"from": "r", "to": "s:0"}, {"from": "st", "to": "s:1"},
                {"from": "p", "to": "m:0"}, {"from": "d", "to": "m:1"}, {"from": "st", "to": "d"},
                {"from": "g", "to": "scope:0"}, {"from": "s", "to": "scope:1"}, {"from": "m", "to": "scope:2"}]})");
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The constant runs at the first step only; its gained value stays.
    EXPECT_EQ(readCsv(dir.file("log.csv")),
              (Table{{"time", "gained[0]", "gained[1]", "sum", "mux[0]", "mux[1]"},
                     {"0", "10", "200", "2", "0", "7"},
                     {"0.5", "10", "200", "2", "3", "-1"},
                     {"1", "10", "200", "-2", "0", "-1"},
                     {"1.5", "10", "200", "-1", "3", "4"},
                     {"2", "10", "200", "0", "0", "4"}}));
}

TEST(Run, SampleTimesOffsetsAndInheritance) {
    Folder dir;
    // The scope inherits the ramp's period and offset; the sum, driven by two rates,
    // runs at every step, and so does the logger it drives.
    dir.write("m.json", R"({"step": 0.001, "stop": 0.008, "blocks": [
        {"name": "slow", "kind": "ramp", "slope": 1000, "sample": [0.003, 0.001]},
        {"name": "k", "kind": "constant", "value": 10},
        {"name": "total", "kind": "sum"},
        {"name": "scope", "kind": "logger"}, {"name": "fast", "kind": "logger"}],
      "lines": [{"from": "slow", "to": "scope"}, {"from": "slow", "to": "total:0"}, {"from": "k", "to": "total:1"},
                {"from": "total", "to": "fast"}]})");
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Both loggers share one file and one time column; a cell is empty where its logger did not
    // run at that step. The sum runs at each step on the last value slow put out, so 11 stays
    // until 0.004 s. At 0 slow has not run yet and counts as 0, which leaves 10.
    EXPECT_EQ(readCsv(dir.file("log.csv")),
              (Table{{"time", "slow", "total"},
                     {"0", "", "10"},
                     {"0.001", "1", "11"},
                     {"0.002", "", "11"},
                     {"0.003", "", "11"},
                     {"0.004", "4", "14"},
                     {"0.005", "", "14"},
                     {"0.006", "", "14"},
                     {"0.007", "7", "17"},
                     {"0.008", "", "17"}}));
}

TEST(Run, VectorInterfaceWidthsThroughTheBlocksCallbacksAndItsUpdates) {
    Folder dir;
    // The source steps at 100 s, long after the stop, so it supplies the constant vector 1, 2
    // throughout. Its width of 2 is what v has to take over.
    dir.write("m.json", R"({"step": 1, "stop": 2, "blocks": [
        {"name": "k", "kind": "step", "time": 100, "initial": [1, 2]},
        {"name": "v", "plugin": "testsimvec"},
        {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "k", "to": "v"}, {"from": "v", "to": "scope"}]})");
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The input's width is settled first and the output's follows from it, both before the first
    // step.
    EXPECT_EQ(r.out, "testsimvec: input width 2\ntestsimvec: output width 2\n");
    // The input does not change, so the rise of 1 a step comes from the state that the block's
    // update advances after each output.
    EXPECT_EQ(readCsv(dir.file("log.csv")),
              (Table{{"time", "v[0]", "v[1]"}, {"0", "1", "2"}, {"1", "2", "3"}, {"2", "3", "4"}}));
}

TEST(Run, PortInterfaceWidthsThroughTheBlocksCallbacks) {
    Folder dir;
    dir.write("m.json", R"({"step": 1, "stop": 1, "blocks": [
        {"name": "k", "kind": "step", "time": 100, "initial": [1, 2, 3]},
        {"name": "p", "plugin": "testsimport"},
        {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "k", "to": "p"}, {"from": "p", "to": "scope"}]})");
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing in the model states a width for p: the 3 comes from the source's initial values and
    // passes through the input port to the output port.
    EXPECT_EQ(r.out, "testsimport: input 0 width 3\ntestsimport: output 0 width 3\n");
    // The block doubles each element, so 1, 2, 3 becomes 2, 4, 6, the same in both steps as the
    // source stays at its initial value.
    EXPECT_EQ(readCsv(dir.file("log.csv")),
              (Table{{"time", "p[0]", "p[1]", "p[2]"}, {"0", "2", "4", "6"}, {"1", "2", "4", "6"}}));
}

TEST(Run, StopOnTheCommandLineOverridesTheModels) {
    Folder dir;
    dir.write("m.json", threeBlocks("none", 0));
    hostsim::ProcessResult r = sim(dir, "m.json", {"--stop", "0.002", "--log", "log.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Steps at 0, 0.001 and 0.002 s and the header make four rows; the model's own stop of 0.009
    // would give eleven.
    EXPECT_EQ(readCsv(dir.file("log.csv")).size(), 4u);
}

TEST(Run, BoardOptionsAreChecked) {
    Folder dir;
    dir.write("m.json", threeBlocks("none", 0));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first case is a value outside the two allowed; the second has valid options that do not
    // go together, as the port log is taken from the simulated board.
    const Case cases[] = {
        {{"--board", "pci"}, "veltrane: --board must be sim or hw, not pci\n"},
        {{"--board", "hw", "--port-log", "ports.log"}, "veltrane: --port-log needs the simulated board (--board sim)\n"},
    };
    for (const Case &c : cases) {
        hostsim::ProcessResult r = sim(dir, "m.json", c.args);
        EXPECT_EQ(r.status, 1);
        // The blocks print when they start, so empty output shows that the options are checked
        // before any start call.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Run, ALogThatCannotBeWrittenStopsBeforeTheStart) {
    Folder dir;
    dir.write("m.json", threeBlocks("none", 0));
    // The folder does not exist, so opening the log fails whatever rights the test runs with.
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "no/such/folder/log.csv"});
    EXPECT_EQ(r.status, 1);
    // The log is opened before the first start call. A run refused here has therefore started no
    // block and owes no end calls, which the empty output confirms.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "veltrane: cannot write the log no/such/folder/log.csv: No such file or directory\n");
}

}  // namespace
