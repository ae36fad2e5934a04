// Starts and stops tgtsim for tests and benchmarks (see launch.h).
#include "targetsim/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

// Runs tgtsim as a child process and learns its port through a pipe. start() makes a folder for
// the log, spawns the child with its standard output on the pipe and reads until a whole line has
// come; log() and waitForLog() then read the file the child writes. pid_ is above 0 only while
// there is a child not yet waited for, so the destructor and running() do not act on a process id
// the system may have given to another process.
extern char **environ;

namespace tgtsim {

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kLogPollMs = 10;
constexpr int kLogPolls = kStartTimeoutMs / kLogPollMs;

// Takes a status filled in by waitpid; an exit status of 2, for instance, is main's answer to a
// command line it refused.
std::string exitText(int status) {
    if (WIFEXITED(status)) return "tgtsim exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "tgtsim was ended by signal " + std::to_string(WTERMSIG(status));
    return "tgtsim stopped";
}

}  // namespace

Launch::Launch(std::string program, std::vector<std::string> args, std::vector<std::string> wrapper)
    : program_(std::move(program)), args_(std::move(args)), wrapper_(std::move(wrapper)) {
    if (std::find(args_.begin(), args_.end(), "--port") == args_.end()) {
        args_.push_back("--port");
        args_.push_back("0");
    }
}

Launch::~Launch() {
    // The blocking wait after SIGTERM reaps the child, and makes sure it has ended before its log
    // folder is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) {
        // With an error_code a file-system failure is not thrown; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool Launch::start(std::string &error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tgtsim-XXXXXX";
    // mkdtemp writes the real name over the X's in place. dir_ is set only after that, so the
    // destructor removes no folder that was not made here.
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a folder for the tgtsim log";
        return false;
    }
    dir_ = pattern;
    logPath_ = dir_ + "/tgtsim.log";

    std::vector<std::string> words = wrapper_;
    words.push_back(program_);
    words.push_back("--print-port");
    words.push_back("--log");
    words.push_back(logPath_);
    words.insert(words.end(), args_.begin(), args_.end());
    std::vector<char *> argv;
    // argv points into the strings of words, so words must not change until posix_spawn has
    // returned.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int out[2];
    // Both ends close on exec, but the copy made on standard output does not. With out[1] closed
    // here after the spawn, the child's exit then shows as end of file.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = "cannot make a pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        pid_ = -1;
        error = "cannot run " + program_;
        return false;
    }

    // The port line comes once tgtsim listens; end of file means it gave up.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos) {
        // Its output ended or the wait ran out: it has stopped, or is about to.
        int status = 0;
        // This uses what is left of the same deadline: if the output ended after 3 s, up to 17 s
        // remain. After a full wait nothing remains, and the child stays in pid_ for the
        // destructor to end.
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error = exitText(status);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kLogPollMs));
        }
        error = "tgtsim did not report its port";
        return false;
    }
    port_ = std::atoi(line.c_str());
    return true;
}

std::string Launch::log() const {
    std::ifstream in(logPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Launch::waitForLog(const std::string &text) const {
    for (int i = 0; i < kLogPolls; ++i) {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLogPollMs));
    }
    return false;
}

bool Launch::running() {
    if (pid_ <= 0) return false;
    int status;
    // waitpid gives 0 while the child runs. A child that has ended is reaped by this call, which
    // is why pid_ is cleared.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

}  // namespace tgtsim
