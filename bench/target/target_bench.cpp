// Pacing of tgtsim --model under load, beside cyclictest, and the latency of a
// download, in one run.
//
// A 1 ms model (ten constants logged, and the loopback sine through pbvo and pbvi)
// runs under tgtsim for SECONDS while a client downloads ten values every 100 ms, all
// ten the same new number, so that a step that saw part of a download shows as a CSV
// row whose ten columns differ. cyclictest (Debian's rt-tests) runs at the same time,
// at the same 1 ms period and the same priority: first both at normal priority, then
// both at SCHED_FIFO 80 (tgtsim's stepping thread, its main thread, raised once it
// listens) when the process may; both with the least timer slack. Printed: the steps' wake-up lateness (median, p99,
// worst, from tgtsim's own report) beside cyclictest's, with the ratio of the p99s;
// the steps with a download half applied; and a download's latency from the client's
// send to its answer, which tgtsim sends once the step that applies it has begun (so
// it bounds the send-to-step latency from above), in steps, beside the round trip of
// a plain loopback socket (the floor).
//
// usage: target_bench BIN_DIR [SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "targetsim/launch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kStep = 0.001;
constexpr int kValues = 10;
constexpr auto kDownloadEvery = std::chrono::milliseconds(100);
constexpr int kRealTimePriority = 80;
constexpr double kPacingGoal = 2.0;   // p99 within 2x of cyclictest's
constexpr double kLatencyGoal = 2.0;  // median under 2 steps

void check(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "target_bench: %s\n", what.c_str());
        std::exit(1);
    }
}

std::string text(const fs::path &p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ten constants c0..c9 into one logger, and the loopback pair.
std::string model() {
    std::string blocks, lines;
    for (int i = 0; i < kValues; ++i) {
        const std::string c = "c" + std::to_string(i);
        blocks += "{\"name\": \"" + c + "\", \"kind\": \"constant\", \"value\": 0},\n";
        lines += "{\"from\": \"" + c + "\", \"to\": \"values:" + std::to_string(i) + "\"},\n";
    }
    return "{\"name\": \"load\", \"step\": 0.001,\n"
           "\"board\": {\"wiring\": \"loopback\", \"base\": \"0x300\", \"dacRange\": [0, 5], \"adcRange\": [0, 5]},\n"
           "\"blocks\": [\n" + blocks +
           "{\"name\": \"values\", \"kind\": \"logger\"},\n"
           "{\"name\": \"wave\", \"kind\": \"sine\", \"amplitude\": 2.5, \"bias\": 2.5, \"frequency\": 1},\n"
           "{\"name\": \"dac\", \"plugin\": \"pbvo\", \"parameters\": [\"0x300\", [0, 5], 0, 0, 1, 0.001, 1], "
           "\"fixed\": [5, 6, 7]},\n"
           "{\"name\": \"adc\", \"plugin\": \"pbvi\", \"parameters\": [\"0x300\", [0, 5], 1, 1, 0.001, 1], "
           "\"fixed\": [4, 5, 6]},\n"
           "{\"name\": \"scope\", \"kind\": \"logger\"}],\n"
           "\"lines\": [\n" + lines +
           "{\"from\": \"wave\", \"to\": \"dac\"}, {\"from\": \"adc\", \"to\": \"scope\"}]}\n";
}

struct Figures {
    double median = 0, p99 = 0, worst = 0;  // milliseconds
};

// "wake-up lateness median 0.052 ms, p99 0.085 ms, worst 0.35 ms" in tgtsim's log.
Figures tgtsimFigures(const std::string &log) {
    const std::size_t at = log.rfind("tgtsim: realtime: ");
    check(at != std::string::npos, "tgtsim's log has no realtime report:\n" + log);
    const std::size_t w = log.find("wake-up lateness median ", at);
    check(w != std::string::npos, "tgtsim's report has no lateness:\n" + log.substr(at));
    Figures f;
    check(std::sscanf(log.c_str() + w, "wake-up lateness median %lf ms, p99 %lf ms, worst %lf ms", &f.median, &f.p99,
                      &f.worst) == 3,
          "cannot read tgtsim's lateness: " + log.substr(w, 80));
    return f;
}

// cyclictest's histogram ("<microseconds> <count>" lines, then "# Max Latencies").
Figures cyclictestFigures(const std::string &out) {
    std::vector<std::pair<long, long>> buckets;
    long total = 0, max = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        long us, n;
        if (line.empty() || line[0] == '#') {
            if (line.rfind("# Max Latencies:", 0) == 0) max = std::atol(line.c_str() + 16);
            continue;
        }
        if (std::sscanf(line.c_str(), "%ld %ld", &us, &n) == 2) {
            buckets.emplace_back(us, n);
            total += n;
        }
    }
    check(total > 0, "cyclictest measured nothing:\n" + out);
    auto rank = [&](double fraction) {
        const long wanted = static_cast<long>(std::ceil(fraction * static_cast<double>(total)));
        long seen = 0;
        for (const auto &[us, n] : buckets)
            if ((seen += n) >= wanted) return static_cast<double>(us);
        return static_cast<double>(max);
    };
    return {rank(0.5) / 1000, rank(0.99) / 1000, static_cast<double>(max) / 1000};
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0, "cannot connect to port " + std::to_string(port));
    return fd;
}

void sendAll(int fd, const unsigned char *b, std::size_t n) {
    for (std::size_t sent = 0; sent < n;) {
        const ssize_t k = ::send(fd, b + sent, n - sent, MSG_NOSIGNAL);
        check(k > 0, "send failed");
        sent += static_cast<std::size_t>(k);
    }
}

void receiveAll(int fd, unsigned char *b, std::size_t n) {
    check(::recv(fd, b, n, MSG_WAITALL) == static_cast<ssize_t>(n), "recv failed");
}

double percentile(std::vector<double> v, double fraction) {
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, k == 0 ? 0 : k - 1)];
}

// The round trip of an 8-byte message over a plain loopback socket with TCP_NODELAY,
// answered by a thread that does nothing else: the floor of any exchange with tgtsim.
double plainRoundTrip() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listener, 1) == 0,
          "cannot listen");
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    constexpr int kTrips = 2000;
    std::thread peer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        unsigned char b[8];
        for (int i = 0; i < kTrips; ++i) {
            receiveAll(fd, b, sizeof b);
            sendAll(fd, b, sizeof b);
        }
        ::close(fd);
    });
    const int fd = connectTo(ntohs(a.sin_port));
    std::vector<double> trips;
    unsigned char b[8] = {2};
    for (int i = 0; i < kTrips; ++i) {
        const auto t0 = Clock::now();
        sendAll(fd, b, sizeof b);
        receiveAll(fd, b, sizeof b);
        trips.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    peer.join();
    ::close(fd);
    ::close(listener);
    return percentile(trips, 0.5);
}

struct Downloads {
    std::vector<double> latencies;  // seconds, send to answer
    int refused = 0;
};

// A download of all ten constants (vector indices 0..9) every 100 ms until stopped.
void downloadEvery100ms(int port, const std::atomic<bool> &stop, Downloads &out) {
    const int fd = connectTo(port);
    unsigned char hello[8] = {0}, reply[24];
    sendAll(fd, hello, sizeof hello);
    receiveAll(fd, reply, sizeof reply);
    check(reply[0] == 1, "no CONN_RESPONSE");
    constexpr std::size_t kEntry = 12;
    std::vector<unsigned char> message(8 + kValues * kEntry);
    message[0] = 2;
    const uint32_t payload = kValues * kEntry;
    std::memcpy(&message[4], &payload, 4);
    auto next = Clock::now();
    for (int n = 1; !stop.load(); ++n) {
        next += kDownloadEvery;
        std::this_thread::sleep_until(next);
        const double value = n;
        for (int32_t i = 0; i < kValues; ++i) {
            std::memcpy(&message[8 + static_cast<std::size_t>(i) * kEntry], &i, 4);
            std::memcpy(&message[8 + static_cast<std::size_t>(i) * kEntry + 4], &value, 8);
        }
        const auto t0 = Clock::now();
        sendAll(fd, message.data(), message.size());
        receiveAll(fd, reply, 8);
        out.latencies.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (reply[0] != 3) ++out.refused;
    }
    unsigned char close[8] = {4};
    sendAll(fd, close, sizeof close);
    ::close(fd);
}

// CSV rows (of the ten-constant logger's columns 1..10) whose values differ.
long halfApplied(const fs::path &csv, long &rows) {
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);  // the header
    long bad = 0;
    rows = 0;
    while (std::getline(in, line)) {
        ++rows;
        std::istringstream cells(line);
        std::string cell;
        std::getline(cells, cell, ',');  // time
        std::string first;
        for (int i = 0; i < kValues && std::getline(cells, cell, ','); ++i) {
            if (i == 0) first = cell;
            if (cell != first) {
                ++bad;
                break;
            }
        }
    }
    return bad;
}

struct Result {
    Figures target, cyclic;
    Downloads downloads;
    long rows = 0, half = 0, applied = 0;
    bool realTime = false;
};

Result runOnce(const std::string &bin, const fs::path &dir, int seconds, bool realTime) {
    Result r;
    r.realTime = realTime;
    const fs::path csv = dir / (realTime ? "rt.csv" : "normal.csv");
    const fs::path cyclicOut = dir / (realTime ? "rt.cyclictest" : "normal.cyclictest");
    // cyclictest takes a priority of 0 as its default real-time one: normal is the policy alone.
    const std::string priority = realTime ? "-p" + std::to_string(kRealTimePriority) : "--policy=other";
    const std::string cyclic = "cyclictest -q -t1 -i1000 -h20000 -D" + std::to_string(seconds) + " " + priority +
                               " > " + cyclicOut.string() + " 2>&1";
    int cyclicStatus = 0;
    std::thread cyclictest([&] { cyclicStatus = std::system(cyclic.c_str()); });

    // tgtsim raises its stepping thread itself where it may: at normal priority it runs
    // without the capability to (util-linux's setpriv drops it).
    std::vector<std::string> wrapper;
    if (!realTime) wrapper = {"/usr/bin/setpriv", "--bounding-set=-sys_nice", "--"};
    tgtsim::Launch target(bin + "/tgtsim",
                          {"--model", (dir / "load.json").string(), "--stop", std::to_string(seconds), "--csv",
                           csv.string(), "--quiet"},
                          wrapper);
    std::string error;
    check(target.start(error), "tgtsim did not start: " + error);
    if (realTime) {
        sched_param p{};
        p.sched_priority = kRealTimePriority;
        check(sched_setscheduler(target.pid(), SCHED_FIFO, &p) == 0,
              std::string("cannot raise tgtsim's stepping thread: ") + std::strerror(errno));
    }
    // The client stops a second before the run does, so that every download it sends
    // meets the running model.
    std::atomic<bool> stop{false};
    std::thread client([&] { downloadEvery100ms(target.port(), stop, r.downloads); });
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 1));
    stop = true;
    client.join();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (target.log().find("tgtsim: load: ") == std::string::npos) {
        check(Clock::now() < deadline, "tgtsim did not end its run:\n" + target.log());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    cyclictest.join();
    check(cyclicStatus == 0, "cyclictest failed:\n" + text(cyclicOut));
    const std::string log = target.log();
    r.target = tgtsimFigures(log);
    r.cyclic = cyclictestFigures(text(cyclicOut));
    for (std::size_t at = log.find("applied at t="); at != std::string::npos; at = log.find("applied at t=", at + 1))
        ++r.applied;
    r.half = halfApplied(csv, r.rows);
    return r;
}

bool mayRunRealTime() {
    sched_param p{};
    p.sched_priority = kRealTimePriority;
    sched_param old{};
    const int policy = sched_getscheduler(0);
    sched_getparam(0, &old);
    if (sched_setscheduler(0, SCHED_FIFO, &p) != 0) return false;
    sched_setscheduler(0, policy, &old);
    return true;
}

void print(const Result &r) {
    const char *what = r.realTime ? "SCHED_FIFO 80" : "normal priority";
    std::printf("pacing, 1 ms model, %s, %ld steps, %zu downloads of %d values every 100 ms:\n", what, r.rows,
                r.downloads.latencies.size(), kValues);
    std::printf("  %-26s %10s %10s %10s\n", "wake-up lateness (ms)", "median", "p99", "worst");
    std::printf("  %-26s %10.3f %10.3f %10.3f\n", "tgtsim --model", r.target.median, r.target.p99, r.target.worst);
    std::printf("  %-26s %10.3f %10.3f %10.3f\n", "cyclictest (the floor)", r.cyclic.median, r.cyclic.p99,
                r.cyclic.worst);
    const double ratio = r.cyclic.p99 > 0 ? r.target.p99 / r.cyclic.p99 : 0;
    std::printf("  p99 ratio tgtsim / cyclictest: %.2fx (goal: at most %.1fx) %s\n", ratio, kPacingGoal,
                ratio <= kPacingGoal ? "met" : "NOT MET");
    std::printf("  steps with a download half applied: %ld of %ld (downloads applied: %ld, refused: %d)\n", r.half,
                r.rows, r.applied, r.downloads.refused);
}

}  // namespace

int main(int argc, char **argv) {
    check(argc >= 2, "usage: target_bench BIN_DIR [SECONDS]");
    const std::string bin = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    check(seconds >= 2, "SECONDS must be 2 or more");
    check(std::system("cyclictest --help > /dev/null 2>&1") != 127 * 256,
          "cyclictest is missing: install Debian's rt-tests (./setup does)");
    // tgtsim's stepping thread has the least timer slack; cyclictest inherits this
    // process's, so that both wake as precisely as the system lets them.
    check(prctl(PR_SET_TIMERSLACK, 1UL) == 0, "cannot set the timer slack");
    const fs::path dir = fs::temp_directory_path() / ("target-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "load.json") << model();

    const double floor = plainRoundTrip();
    std::vector<Result> results{runOnce(bin, dir, seconds, false)};
    if (mayRunRealTime())
        results.push_back(runOnce(bin, dir, seconds, true));
    else
        std::printf("(no real-time priority for this process: both ran at normal priority only)\n");
    for (const Result &r : results) print(r);

    std::vector<double> all;
    for (const Result &r : results) all.insert(all.end(), r.downloads.latencies.begin(), r.downloads.latencies.end());
    const double median = percentile(all, 0.5), p99 = percentile(all, 0.99);
    std::printf("download latency, client's send to the answer after the applying step (%zu downloads):\n", all.size());
    std::printf("  median %.3f ms = %.2f steps (goal: under %.0f) %s; p99 %.3f ms = %.2f steps\n", median * 1e3,
                median / kStep, kLatencyGoal, median / kStep < kLatencyGoal ? "met" : "NOT MET", p99 * 1e3,
                p99 / kStep);
    std::printf("  plain loopback round trip with TCP_NODELAY (the floor): %.3f ms; median download %.1fx it\n",
                floor * 1e3, median / floor);
    fs::remove_all(dir);
    return 0;
}
