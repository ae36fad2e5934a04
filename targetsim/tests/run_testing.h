// tgtsim --model as a user runs it: started with its CSV, port log and message log in
// a folder of the test's own, stopped with a signal, its standard error and exit
// status collected. Every wait is bounded (kWaitSeconds), so that a target that
// stops stepping fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/sim/tests/sim_testing.h"
#include "targetsim/tests/target_testing.h"
#include "tests/support/process.h"

namespace tgtsim::testing {

constexpr int kWaitSeconds = 30;

inline const std::string kLoopbackModel = std::string(VA_SOURCE_DIR) + "/examples/loopback.json";

inline std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A CSV file's rows as numbers: the header is left out, and so is a last line that
// is not complete yet (the target writes as it goes).
inline std::vector<std::vector<double>> csvRows(const std::string &path) {
    const std::string text = fileText(path);
    std::vector<std::vector<double>> rows;
    std::size_t start = text.find('\n');
    while (start != std::string::npos) {
        const std::size_t end = text.find('\n', start + 1);
        if (end == std::string::npos) break;
        std::vector<double> row;
        std::stringstream line(text.substr(start + 1, end - start - 1));
        for (std::string cell; std::getline(line, cell, ',');) row.push_back(std::strtod(cell.c_str(), nullptr));
        rows.push_back(row);
        start = end;
    }
    return rows;
}

// One DAC write of channel 0, as the port log shows it: the low byte then the high.
struct DacWrite {
    double time;
    unsigned code;
};

// The DAC channel 0 codes of a port log, in order (the loopback board at 0x300).
inline std::vector<DacWrite> dacWrites(const std::string &path) {
    std::vector<DacWrite> writes;
    std::ifstream in(path);
    unsigned low = 0;
    for (std::string line; std::getline(in, line);) {
        double time;
        unsigned port, value;
        char dir;
        if (std::sscanf(line.c_str(), "%lf 0x%x %c 0x%x", &time, &port, &dir, &value) != 4 || dir != 'w') continue;
        if (port == 0x304) low = value;
        if (port == 0x305) writes.push_back({time, (value << 4) | (low >> 4)});
    }
    return writes;
}

// The code pbvo writes for v on its [0, 5] V range.
inline unsigned dacCode(double v) {
    const double x = std::min(std::max(v * 4096 / 5, 0.0), 4095.0);
    return static_cast<unsigned>(x);
}

class RunningTarget {
public:
    // tgtsim --model MODEL ARGS... with --csv, --port-log and --log in the folder.
    explicit RunningTarget(const std::string &model, std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {kProgram, "--model", model, "--port", "0", "--print-port", "--log",
                                         logPath(), "--csv", csvPath(), "--port-log", portLogPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        process_ = hostsim::startProcess(kProgram, argv);
        // The port line comes once it listens; end of file means it gave up.
        std::string line;
        pollfd p{process_.out, POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, kWaitSeconds * 1000) > 0) {
            char buf[64];
            const ssize_t n = ::read(process_.out, buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        port_ = std::atoi(line.c_str());
    }
    ~RunningTarget() {
        if (!stopped_) stop(SIGKILL);
    }
    RunningTarget(const RunningTarget &) = delete;
    RunningTarget &operator=(const RunningTarget &) = delete;

    int port() const { return port_; }
    std::string logPath() const { return dir_.file("tgtsim.log"); }
    std::string csvPath() const { return dir_.file("signals.csv"); }
    std::string portLogPath() const { return dir_.file("ports.log"); }
    std::string log() const { return fileText(logPath()); }
    std::vector<std::vector<double>> rows() const { return csvRows(csvPath()); }

    // Waits until the CSV holds at least n complete rows; false when it never does.
    bool waitForRows(std::size_t n) const {
        return waitUntil([&] { return rows().size() >= n; });
    }
    bool waitForLog(const std::string &text) const {
        return waitUntil([&] { return log().find(text) != std::string::npos; });
    }
    static bool waitUntil(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Sends the signal and collects the exit status and standard error.
    hostsim::ProcessResult stop(int signal = SIGTERM) {
        ::kill(process_.pid, signal);
        return finish();
    }
    // Waits for the end of a run that ends by itself.
    hostsim::ProcessResult finish() {
        stopped_ = true;
        return hostsim::finishProcess(process_, kWaitSeconds);
    }

private:
    simtest::Folder dir_;
    hostsim::RunningProcess process_;
    int port_ = 0;
    bool stopped_ = false;
};

// The last line of a text.
inline std::string lastLine(const std::string &text) {
    const std::vector<std::string> all = simtest::lines(text);
    return all.empty() ? "" : all.back();
}

// The step a download took effect at, from "applied at t=... s (step N)", the n-th
// such line of the log (0 = the first); -1 when there is none.
inline long long appliedStep(const std::string &log, int n = 0) {
    const std::string mark = "P_DOWNLOAD: applied at t=";
    std::size_t at = log.find(mark);
    for (int i = 0; i < n && at != std::string::npos; ++i) at = log.find(mark, at + 1);
    if (at == std::string::npos) return -1;
    const std::size_t step = log.find("(step ", at);
    return step == std::string::npos ? -1 : std::atoll(log.c_str() + step + 6);
}

// veltrane ext MODEL --target 127.0.0.1 --port PORT ARGS..., bounded in time.
inline hostsim::ProcessResult ext(const std::string &model, int port, std::vector<std::string> args) {
    const std::string veltrane = std::string(VA_BIN_DIR) + "/veltrane";
    std::vector<std::string> argv = {veltrane, "ext", model, "--target", "127.0.0.1", "--port", std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    return hostsim::runProcess(veltrane, argv, "", {}, "", kWaitSeconds);
}

}  // namespace tgtsim::testing
