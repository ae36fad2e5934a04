// The stepping thread of a paced run (veltrane sim --realtime, tgtsim --model) made
// real-time where the process may, and left at normal priority where it may not: the
// one line each program says about it, what /proc shows of its threads and its locked
// memory while it runs, and that the run completes either way with its lateness
// figures.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/sim/rt_thread.h"
#include "hostsim/sim/tests/sim_testing.h"

using namespace simtest;

namespace {

constexpr int kWaitSeconds = 30;
const std::string kTimerSlack = "; timer slack 1 ns";
const std::string kRefused = "stepping at normal priority: SCHED_FIFO priority " +
                             std::to_string(hostsim::sim::kRealtimePriority) +
                             " refused (Operation not permitted; it needs root or CAP_SYS_NICE); ";
const std::string kRaised = "stepping at SCHED_FIFO priority " + std::to_string(hostsim::sim::kRealtimePriority) + "; ";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer accepts mlockall and locks nothing
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A sine logged every 1 ms step.
const char *kModel = R"({"name": "paced", "step": 0.001, "blocks": [
    {"name": "wave", "kind": "sine"}, {"name": "scope", "kind": "logger"}],
  "lines": [{"from": "wave", "to": "scope"}]})";

struct Program {
    const char *name;
    int stopSignal;  // what ends a run before its stop time
    int stoppedStatus;
    // The command line of a run of the model in the folder to `stop` seconds, its CSV log.csv.
    std::vector<std::string> (*command)(const Folder &dir, const std::string &stop);
    // Its last line after a completed run.
    const char *completed;
};

const Program kPrograms[] = {
    {"veltrane", SIGINT, 130,
     [](const Folder &dir, const std::string &stop) {
         return std::vector<std::string>{veltranePath(), "sim", dir.file("m.json"), "--realtime", "--stop", stop, "--log",
                                         dir.file("log.csv")};
     },
     "veltrane: paced: "},
    {"tgtsim", SIGTERM, 0,
     [](const Folder &dir, const std::string &stop) {
         return std::vector<std::string>{std::string(VA_BIN_DIR) + "/tgtsim", "--model", dir.file("m.json"), "--port", "0",
                                         "--stop", stop, "--csv", dir.file("log.csv"), "--log", dir.file("tgtsim.log")};
     },
     "tgtsim: paced: "},
};

// Whether this process may take the real-time priority (it gives it back at once).
bool mayRaise() {
    int policy;
    sched_param former{};
    pthread_getschedparam(pthread_self(), &policy, &former);
    sched_param p{};
    p.sched_priority = hostsim::sim::kRealtimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) return false;
    pthread_setschedparam(pthread_self(), policy, &former);
    return true;
}

std::string setprivPath() {
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');)
        if (std::filesystem::exists(dir + "/setpriv")) return dir + "/setpriv";
    return "";
}

const std::vector<std::string> kDropNice = {"--inh-caps=-sys_nice", "--bounding-set=-sys_nice", "--"};

// The command run without CAP_SYS_NICE: as it is when this process lacks it, else
// under setpriv with the capability dropped from the child. Empty (with the reason in
// `why`) when neither can be done.
std::vector<std::string> withoutNice(std::vector<std::string> command, std::string &why) {
    if (!mayRaise()) return command;
    const std::string setpriv = setprivPath();
    if (setpriv.empty()) {
        why = "this process may take a real-time priority and there is no setpriv to drop CAP_SYS_NICE from the child";
        return {};
    }
    std::vector<std::string> check = {setpriv};
    check.insert(check.end(), kDropNice.begin(), kDropNice.end());
    check.push_back("true");
    const hostsim::ProcessResult r = hostsim::runProcess(check);
    if (r.status != 0) {
        why = "setpriv cannot drop CAP_SYS_NICE here: " + r.err;
        return {};
    }
    std::vector<std::string> dropped = check;
    dropped.back() = command.front();
    dropped.insert(dropped.end(), command.begin() + 1, command.end());
    return dropped;
}

// Policy and real-time priority of one thread, from /proc/PID/task/TID/stat.
struct Scheduling {
    long tid;
    int policy;
    int priority;
};

std::vector<Scheduling> threadsOf(int pid) {
    std::vector<Scheduling> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;  // the thread ended as it was read
        // After the command's closing parenthesis: field 3 (state) onward; field 40 is
        // rt_priority, field 41 the policy.
        std::istringstream fields(stat.substr(close + 1));
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
        if (f.size() < 39) continue;
        threads.push_back({std::stol(task.path().filename().string()), std::stoi(f[38]), std::stoi(f[37])});
    }
    return threads;
}

long lockedKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The one line of standard error that starts with "<program>: realtime: stepping ",
// or a note that there is not exactly one.
std::string statementIn(const std::string &err, const Program &program) {
    const std::string mark = std::string(program.name) + ": realtime: stepping ";
    std::vector<std::string> found;
    for (const std::string &line : lines(err))
        if (line.rfind(mark, 0) == 0) found.push_back(line.substr(std::string(program.name).size() + 12));
    return found.size() == 1 ? found.front() : std::to_string(found.size()) + " statements in:\n" + err;
}

bool hasLatenessReport(const std::string &err, const Program &program) {
    for (const std::string &line : lines(err))
        if (line.rfind(std::string(program.name) + ": realtime: ", 0) == 0 &&
            line.find("; wake-up lateness median ") != std::string::npos && line.find(" ms, p99 ") != std::string::npos &&
            line.find(" ms, worst ") != std::string::npos)
            return true;
    return false;
}

// What a run showed while it stepped, and what it said.
struct Sampled {
    std::vector<Scheduling> threads;
    long lockedKiB = -1;
    hostsim::ProcessResult result;
    int pid = -1;
};

// Runs the program until its CSV shows the run under way, looks at it, and stops it.
Sampled sampleWhileRunning(const Folder &dir, const Program &program, const std::vector<std::string> &command) {
    Sampled s;
    hostsim::RunningProcess p = hostsim::startProcess(command.front(), command, dir.path().string());
    s.pid = p.pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (readCsv(dir.file("log.csv")).size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // setpriv has become the program by now: the same process.
    s.threads = threadsOf(p.pid);
    s.lockedKiB = lockedKilobytes(p.pid);
    ::kill(p.pid, program.stopSignal);
    s.result = hostsim::finishProcess(p, kWaitSeconds);
    return s;
}

// The memory part of a statement for what /proc showed.
void expectMemoryClause(const std::string &statement, long lockedKiB) {
    ASSERT_GE(lockedKiB, 0) << "no VmLck for the running program";
    const std::string clause = lockedKiB > 0 ? "; memory locked" : "; memory not locked: ";
    EXPECT_NE(statement.find(clause), std::string::npos) << statement;
}

TEST(RealtimeThread, WhereAllowedTheSteppingThreadAloneRunsAtTheRealtimePriorityWithItsMemoryLocked) {
    if (!mayRaise()) GTEST_SKIP() << "this process may not take a real-time priority (not root, no CAP_SYS_NICE)";
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.name);
        Folder dir;
        dir.write("m.json", kModel);
        const Sampled s = sampleWhileRunning(dir, program, program.command(dir, "600"));
        EXPECT_EQ(s.result.status, program.stoppedStatus) << s.result.err;
        // The stepping thread is the main one; any other (tgtsim's server and writer)
        // stays at normal priority.
        bool sawStepping = false;
        for (const Scheduling &t : s.threads) {
            if (t.tid == s.pid) {
                sawStepping = true;
                EXPECT_EQ(t.policy, SCHED_FIFO);
                EXPECT_EQ(t.priority, hostsim::sim::kRealtimePriority);
            } else {
                EXPECT_EQ(t.policy, SCHED_OTHER) << "thread " << t.tid;
            }
        }
        EXPECT_TRUE(sawStepping) << s.result.err;
        const std::string statement = statementIn(s.result.err, program);
        EXPECT_EQ(statement.rfind(kRaised, 0), 0u) << statement;
        expectMemoryClause(statement, s.lockedKiB);
        if (!kSanitized) {
            EXPECT_EQ(statement, kRaised + "memory locked" + kTimerSlack);
        }
        EXPECT_TRUE(statement.ends_with(kTimerSlack)) << statement;
        EXPECT_TRUE(hasLatenessReport(s.result.err, program)) << s.result.err;
    }
}

TEST(RealtimeThread, WhereRefusedItSaysSoOnceAndTheThreadStepsAtNormalPriority) {
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.name);
        Folder dir;
        dir.write("m.json", kModel);
        std::string why;
        const std::vector<std::string> command = withoutNice(program.command(dir, "600"), why);
        if (command.empty()) GTEST_SKIP() << why;
        const Sampled s = sampleWhileRunning(dir, program, command);
        EXPECT_EQ(s.result.status, program.stoppedStatus) << s.result.err;
        ASSERT_FALSE(s.threads.empty()) << s.result.err;
        for (const Scheduling &t : s.threads) EXPECT_EQ(t.policy, SCHED_OTHER) << "thread " << t.tid;
        const std::string statement = statementIn(s.result.err, program);
        EXPECT_EQ(statement.rfind(kRefused, 0), 0u) << statement;
        expectMemoryClause(statement, s.lockedKiB);
        EXPECT_TRUE(statement.ends_with(kTimerSlack)) << statement;
        EXPECT_TRUE(hasLatenessReport(s.result.err, program)) << s.result.err;
    }
}

// Allowed or refused, a run to its stop time completes: every step logged, the
// lateness reported, the last line the count of steps.
TEST(RealtimeThread, TheRunCompletesEitherWay) {
    for (const Program &program : kPrograms) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(program.name) + (refused ? ", refused" : ", as this process may"));
            Folder dir;
            dir.write("m.json", kModel);
            std::vector<std::string> command = program.command(dir, "0.2");
            if (refused) {
                std::string why;
                command = withoutNice(command, why);
                if (command.empty()) {
                    std::cout << "[ SKIPPED  ] the refused run: " << why << "\n";
                    continue;
                }
            }
            const hostsim::ProcessResult r = hostsim::runProcess(command.front(), command, dir.path().string(), {}, "",
                                                                 kWaitSeconds);
            EXPECT_EQ(r.status, 0) << r.err;
            const std::string statement = statementIn(r.err, program);
            EXPECT_EQ(statement.rfind(refused || !mayRaise() ? kRefused : kRaised, 0), 0u) << statement;
            EXPECT_TRUE(hasLatenessReport(r.err, program)) << r.err;
            const std::vector<std::string> err = lines(r.err);
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.back(), std::string(program.completed) + "201 steps, t = 0 to 0.2 s");
            EXPECT_EQ(readCsv(dir.file("log.csv")).size(), 202u);
        }
    }
}

}  // namespace
