// Downloads of the external-mode link against the floor of loopback TCP, in one run:
// the real tgtlink.plx downloads 1, 100, 5,000 and 1,000,000 parameters (real size 8)
// to a tgtsim that holds that many, and the floor makes one round trip of a message of
// the same size over a plain loopback socket with TCP_NODELAY: the whole message in one
// send, to a peer that reads it as tgtsim does and answers with an 8-byte header. One
// send cannot wait on the peer's acknowledgement of an earlier one, so the floor never
// shares a stall of the link's two sends (header, then payload).
//
// Prints each size's times (medians when the benchmarks are repeated; bench/extlink/run
// interleaves the repetitions) and the ratios: small downloads as link time over floor
// time (goal at most 2), the 1,000,000 as throughput against the floor (goal 90 %).
//
// usage: extlink_bench BIN_DIR [benchmark options]
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/extsim.h"
#include "hostsim/runtime/runtime.h"
#include "targetsim/launch.h"

namespace {

constexpr int kSmallSizes[] = {1, 100, 5000};
constexpr int kLargeSize = 1000000;
constexpr std::size_t kEntrySize = 12;  // index + double
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kPayloadSizeAt = 4;
// tgtsim reads payloads in chunks of this size; the floor's peer does the same.
constexpr std::size_t kChunk = 24 * 8192;
constexpr double kSmallGoal = 2.0;   // link time over floor time, at most
constexpr double kLargeGoal = 0.90;  // link throughput over floor throughput, at least

std::size_t messageSize(int params) { return kHeaderSize + static_cast<std::size_t>(params) * kEntrySize; }

std::string binDir;

void check(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "extlink_bench: %s\n", what.c_str());
        std::exit(1);
    }
}

// A tgtsim per size, each holding that many parameters, started once. Its idle
// timeout outlasts the run: a connection waits while the other sizes are measured.
std::map<int, std::unique_ptr<tgtsim::Launch>> targets;
tgtsim::Launch &targetOf(int params) {
    auto &kept = targets[params];
    if (!kept) {
        kept = std::make_unique<tgtsim::Launch>(
            binDir + "/tgtsim",
            std::vector<std::string>{"--quiet", "--params", std::to_string(params), "--checksum", "7,7,7,7",
                                     "--idle-timeout", "3600"});
        std::string error;
        check(kept->start(error), "tgtsim did not start: " + error);
    }
    return *kept;
}

// The link (one connection per loaded plug-in), connected to the tgtsim of the size
// being measured; it moves to another size's tgtsim outside the timed loop.
struct Link {
    hostsim::Loader loader{{binDir}};
    hostsim::Plugin *plugin = &loader.load("tgtlink");
    std::array<uint32_t, 4> checksum{7, 7, 7, 7};
    std::vector<double> values = std::vector<double>(kLargeSize);
    std::vector<int32_t> indices = std::vector<int32_t>(kLargeSize);
    ExternalSim sim{};
    int connectedTo = 0;  // the size of the connected tgtsim; 0: none

    Link() {
        for (int i = 0; i < kLargeSize; ++i) {
            values[static_cast<std::size_t>(i)] = i * 0.5;
            indices[static_cast<std::size_t>(i)] = i;
        }
        sim.recordSize = sizeof sim;
        sim.checksum = checksum.data();
        sim.paramValues = values.data();
        sim.downloadIndices = indices.data();
    }
    ~Link() {
        if (connectedTo) run(EXTSIM_ACTION_CLOSE, 0, {});
    }

    // Connects to the tgtsim of `params` parameters with an empty list, then makes one
    // full download that touches every buffer on both sides before anything is timed.
    void connect(int params) {
        if (connectedTo == params) return;
        if (connectedTo) run(EXTSIM_ACTION_CLOSE, 0, {});
        connectedTo = 0;
        sim.paramCount = params;
        run(EXTSIM_ACTION_CONNECT, 0, {"127.0.0.1", 0, static_cast<double>(targetOf(params).port())});
        connectedTo = params;
        download();
    }
    void download() { run(EXTSIM_ACTION_DOWNLOAD, sim.paramCount, {}); }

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
        auto result = plugin->call(-1, reinterpret_cast<hxArray **>(&sim), static_cast<int>(prhs.size()),
                                   prhs.data());
        check(result.ok && sim.status == 0, std::string("link failed: ") + result.error + sim.message);
    }
};

std::unique_ptr<Link> linkKept;
Link &theLink() {
    if (!linkKept) linkKept = std::make_unique<Link>();
    return *linkKept;
}

void BM_LinkDownload(benchmark::State &state) {
    Link &link = theLink();
    link.connect(static_cast<int>(state.range(0)));
    for (auto _ : state) link.download();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(messageSize(static_cast<int>(state.range(0)))));
}

void noDelay(int fd) {
    const int on = 1;
    check(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0, "cannot set TCP_NODELAY");
}

// A peer that reads each message whole, its payload size from its header, and
// answers with an 8-byte header.
struct FloorPeer {
    int listener = -1, client = -1;
    std::thread thread;

    FloorPeer() {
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
        noDelay(client);
    }
    ~FloorPeer() {
        ::close(client);
        thread.join();
        ::close(listener);
    }
    static bool readAll(int fd, unsigned char *buf, std::size_t len) {
        for (std::size_t have = 0; have < len;) {
            const ssize_t n = ::recv(fd, buf + have, len - have, 0);
            if (n <= 0) return false;
            have += static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve() {
        const int fd = ::accept(listener, nullptr, nullptr);
        noDelay(fd);
        std::vector<unsigned char> chunk(kChunk);
        const unsigned char reply[kHeaderSize] = {3};
        for (;;) {
            unsigned char header[kHeaderSize];
            if (!readAll(fd, header, sizeof header)) break;
            uint32_t payload;
            std::memcpy(&payload, header + kPayloadSizeAt, sizeof payload);
            bool whole = true;
            for (std::size_t left = payload; left > 0 && whole;) {
                const std::size_t want = left < kChunk ? left : kChunk;
                whole = readAll(fd, chunk.data(), want);
                left -= want;
            }
            if (!whole || ::send(fd, reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
        }
        ::close(fd);
    }
};

std::unique_ptr<FloorPeer> floorPeerKept;
FloorPeer &floorPeer() {
    if (!floorPeerKept) floorPeerKept = std::make_unique<FloorPeer>();
    return *floorPeerKept;
}

// A message of `params` entries: its header gives the payload size.
std::vector<unsigned char> floorMessage(int params) {
    std::vector<unsigned char> message(messageSize(params), 0x5a);
    const auto payload = static_cast<uint32_t>(message.size() - kHeaderSize);
    message[0] = 2;
    std::memcpy(message.data() + kPayloadSizeAt, &payload, sizeof payload);
    return message;
}

// One round trip: the whole message in one send, then the answer.
void roundTrip(FloorPeer &peer, const std::vector<unsigned char> &message) {
    for (std::size_t sent = 0; sent < message.size();) {
        const ssize_t n = ::send(peer.client, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        check(n > 0, "send failed");
        sent += static_cast<std::size_t>(n);
    }
    unsigned char reply[kHeaderSize];
    check(::recv(peer.client, reply, sizeof reply, MSG_WAITALL) == sizeof reply, "recv failed");
}

void BM_Floor(benchmark::State &state) {
    FloorPeer &peer = floorPeer();
    const std::vector<unsigned char> message = floorMessage(static_cast<int>(state.range(0)));
    roundTrip(peer, message);
    for (auto _ : state) roundTrip(peer, message);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(message.size()));
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int n : kSmallSizes) b->Arg(n);
    b->Arg(kLargeSize);
}

BENCHMARK(BM_LinkDownload)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Floor)->Apply(sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the summary: the median over
// repetitions when there are repetitions, else the one run.
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> microseconds;  // by "function/size"
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians.count(key)))
                microseconds[key] = run.GetAdjustedRealTime();
            if (median) medians.insert(key);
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
    linkKept.reset();
    targets.clear();
    floorPeerKept.reset();

    std::printf("\nextlink: downloads of real size 8 parameters over loopback, against one round trip\n"
                "of a message of the same size with TCP_NODELAY (the floor)\n");
    std::printf("  %9s  %10s  %12s  %12s  %s\n", "params", "bytes", "tgtlink us", "floor us", "ratio");
    std::vector<int> all(std::begin(kSmallSizes), std::end(kSmallSizes));
    all.push_back(kLargeSize);
    for (int n : all) {
        const std::string size = std::to_string(n);
        const double link = reporter.microseconds["BM_LinkDownload/" + size];
        const double floor = reporter.microseconds["BM_Floor/" + size];
        if (link <= 0 || floor <= 0) continue;  // a filter left one of them out
        char ratio[96];
        if (n == kLargeSize) {
            const double r = floor / link;
            std::snprintf(ratio, sizeof ratio, "%5.1f %% of the floor's throughput (%s %.0f %%)", r * 100,
                          r >= kLargeGoal ? "meets" : "BELOW", kLargeGoal * 100);
        } else {
            const double r = link / floor;
            std::snprintf(ratio, sizeof ratio, "%7.2fx the floor's time (%s %.0fx)", r,
                          r <= kSmallGoal ? "meets" : "ABOVE", kSmallGoal);
        }
        std::printf("  %9d  %10zu  %12.1f  %12.1f  %s\n", n, messageSize(n), link, floor, ratio);
    }
    return 0;
}
