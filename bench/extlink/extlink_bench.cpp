// Download throughput of the external-mode link: 1,000,000 parameters (12 MB at real
// size 8) sent by the real tgtlink.plx to tgtsim over loopback, against the same
// bytes sent over a plain loopback socket to a peer that only receives them, in the
// same run. Prints both throughputs and their ratio (medians when the benchmarks
// are repeated; bench/extlink/run interleaves sixteen repetitions of each).
//
// usage: extlink_bench BIN_DIR [benchmark options]
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/extsim.h"
#include "hostsim/runtime.h"
#include "targetsim/launch.h"

namespace {

constexpr int kParams = 1000000;
constexpr std::size_t kEntrySize = 12;  // index + double
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kPayload = kParams * kEntrySize;
constexpr std::size_t kMessage = kHeaderSize + kPayload;
// tgtsim reads payloads in chunks of this size; the plain peer does the same.
constexpr std::size_t kChunk = 24 * 8192;
constexpr double kRequiredRatio = 0.70;

std::string binDir;

void check(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "extlink_bench: %s\n", what.c_str());
        std::exit(1);
    }
}

// The link connected to a tgtsim that holds the whole vector.
struct LinkSession {
    std::unique_ptr<tgtsim::Launch> target;
    hostsim::Loader loader{{binDir}};
    hostsim::Plugin *link = nullptr;
    std::array<uint32_t, 4> checksum{7, 7, 7, 7};
    std::vector<double> values = std::vector<double>(kParams);
    std::vector<int32_t> indices = std::vector<int32_t>(kParams);
    ExternalSim sim{};

    LinkSession() {
        target = std::make_unique<tgtsim::Launch>(
            binDir + "/tgtsim",
            std::vector<std::string>{"--quiet", "--params", std::to_string(kParams), "--checksum", "7,7,7,7"});
        std::string error;
        check(target->start(error), "tgtsim did not start: " + error);
        link = &loader.load("tgtlink");
        for (int i = 0; i < kParams; ++i) {
            values[static_cast<std::size_t>(i)] = i * 0.5;
            indices[static_cast<std::size_t>(i)] = i;
        }
        sim.recordSize = sizeof sim;
        sim.checksum = checksum.data();
        sim.paramCount = kParams;
        sim.paramValues = values.data();
        sim.downloadIndices = indices.data();
        // Connect with an empty list, then one full download that touches every
        // buffer on both sides before anything is timed.
        run(EXTSIM_ACTION_CONNECT, 0, {"127.0.0.1", 0, static_cast<double>(target->port())});
        run(EXTSIM_ACTION_DOWNLOAD, kParams, {});
    }
    ~LinkSession() { run(EXTSIM_ACTION_CLOSE, 0, {}); }

    struct Target {
        const char *name;
        double verbosity, port;
    };
    void run(uint32_t actions, int32_t count, const Target &t) {
        sim.actionBits = actions;
        sim.downloadCount = count;
        sim.status = 0;
        std::vector<hostsim::ArrayPtr> args;
        if (t.name) {
            args.push_back(hostsim::makeText(t.name));
            args.push_back(hostsim::makeScalar(t.verbosity));
            args.push_back(hostsim::makeScalar(t.port));
        }
        std::vector<const hxArray *> prhs;
        for (auto &a : args) prhs.push_back(a.get());
        auto result = link->call(-1, reinterpret_cast<hxArray **>(&sim), static_cast<int>(prhs.size()),
                                 prhs.data());
        check(result.ok && sim.status == 0, std::string("link failed: ") + result.error + sim.message);
    }
};

// One session for every repetition, so that repetitions interleaved with the plain
// socket's time downloads only.
std::unique_ptr<LinkSession> linkSessionKept;
LinkSession &linkSession() {
    if (!linkSessionKept) linkSessionKept = std::make_unique<LinkSession>();
    return *linkSessionKept;
}

void BM_LinkDownload(benchmark::State &state) {
    LinkSession &session = linkSession();
    for (auto _ : state) session.run(EXTSIM_ACTION_DOWNLOAD, kParams, {});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessage));
}

// A peer that receives each message whole and answers with an 8-byte header.
struct PlainPeer {
    int listener = -1, client = -1;
    std::thread thread;

    PlainPeer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        check(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(listener, 1) == 0,
              "cannot listen on loopback");
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        thread = std::thread([this] { serve(); });
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        check(::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0, "cannot connect");
    }
    ~PlainPeer() {
        ::close(client);
        thread.join();
        ::close(listener);
    }
    void serve() {
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<unsigned char> chunk(kChunk);
        const unsigned char reply[kHeaderSize] = {3};
        for (;;) {
            for (std::size_t left = kMessage; left > 0;) {
                const ssize_t n = ::recv(fd, chunk.data(), left < kChunk ? left : kChunk, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                left -= static_cast<std::size_t>(n);
            }
            if (::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
        }
        ::close(fd);
    }
};

// Sends one message and waits for the answer.
void sendMessage(PlainPeer &peer, const std::vector<unsigned char> &message) {
    check(::send(peer.client, message.data(), kHeaderSize, MSG_NOSIGNAL) == kHeaderSize, "send failed");
    for (std::size_t sent = kHeaderSize; sent < kMessage;) {
        const ssize_t n = ::send(peer.client, message.data() + sent, kMessage - sent, MSG_NOSIGNAL);
        check(n > 0, "send failed");
        sent += static_cast<std::size_t>(n);
    }
    unsigned char reply[kHeaderSize];
    check(::recv(peer.client, reply, sizeof reply, MSG_WAITALL) == sizeof reply, "recv failed");
}

struct PlainSession {
    PlainPeer peer;
    std::vector<unsigned char> message = std::vector<unsigned char>(kMessage, 0x5a);
    PlainSession() { sendMessage(peer, message); }
};

std::unique_ptr<PlainSession> plainSessionKept;
PlainSession &plainSession() {
    if (!plainSessionKept) plainSessionKept = std::make_unique<PlainSession>();
    return *plainSessionKept;
}

void BM_PlainSocket(benchmark::State &state) {
    PlainSession &session = plainSession();
    for (auto _ : state) sendMessage(session.peer, session.message);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessage));
}

BENCHMARK(BM_LinkDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's throughput for the summary: the median over repetitions
// when there are repetitions, else the one run.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> bytesPerSecond;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto it = run.counters.find("bytes_per_second");
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (it != run.counters.end() && (median || run.run_type == Run::RT_Iteration))
                if (median || !medians.count(run.run_name.function_name))
                    bytesPerSecond[run.run_name.function_name] = it->second;
            if (median) medians.insert(run.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: extlink_bench BIN_DIR [benchmark options]\n");
        return 2;
    }
    binDir = argv[1];
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    linkSessionKept.reset();
    plainSessionKept.reset();
    const double link = reporter.bytesPerSecond["BM_LinkDownload"];
    const double plain = reporter.bytesPerSecond["BM_PlainSocket"];
    if (link <= 0 || plain <= 0) return 0;  // a filter left one of them out
    const double ratio = link / plain;
    std::printf("\nextlink: download of %d parameters (%zu bytes per message) over loopback\n", kParams,
                kMessage);
    std::printf("  tgtlink to tgtsim   : %8.1f MB/s\n", link / 1e6);
    std::printf("  plain loopback TCP  : %8.1f MB/s\n", plain / 1e6);
    std::printf("  ratio               : %8.1f %% (%s %.0f %%)\n", ratio * 100,
                ratio >= kRequiredRatio ? "meets" : "BELOW", kRequiredRatio * 100);
    return 0;
}
