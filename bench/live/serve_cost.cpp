// The runner's speed on an unpaced run of a model of 16 signals (16 sines into one
// logger), without a live page and with one (the sample buffer as the run's sink,
// the server, and a client reading the event stream as fast as it can), in one run:
// repetitions alternate, so that a busy machine slows both alike, and the ratio is that
// of the best of each (the run least disturbed by the rest of the machine). The floor is the run without the page: the same runner, the same model.
//   bench_live [STEPS]
//   bench_live --write-model FILE    the model, for runs of veltrane sim --serve
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/live/live_run.h"
#include "hostsim/model/reader.h"
#include "hostsim/sim/runner.h"
#include "hostsim/sim/setup.h"
#include "hostsim/tuning/binding.h"

namespace {

constexpr int kSignals = 16;
constexpr int kRepetitions = 7;

std::string model() {
    std::string blocks, lines, labels;
    for (int i = 0; i < kSignals; ++i) {
        const std::string n = std::to_string(i);
        blocks += R"({"name": "wave)" + n + R"(", "kind": "sine", "amplitude": )" + std::to_string(i + 1) +
                  R"(, "frequency": 2},
    )";
        lines += std::string(i ? ", " : "") + R"({"from": "wave)" + n + R"(", "to": "scope:)" + n + R"("})";
        labels += std::string(i ? ", " : "") + "\"s" + n + "\"";
    }
    return R"({"name": "sixteen", "step": 0.001, "stop": 60,
  "blocks": [
    )" + blocks + R"({"name": "scope", "kind": "logger", "labels": [)" + labels + R"(], "unit": "V"}
  ],
  "lines": [)" + lines + R"(]
}
)";
}

// Reads the stream of the page at `url` to its end; counts its bytes.
void readStream(const std::string &url, std::atomic<long long> &bytes) {
    const std::size_t colon = url.find(':', 7), slash = url.find('/', colon);
    const int port = std::stoi(url.substr(colon + 1, slash - colon - 1));
    const std::string token = url.substr(url.find("token=") + 6);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        std::perror("bench_live: connect");
        std::exit(1);
    }
    const std::string q = "GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n\r\n";
    if (send(fd, q.data(), q.size(), 0) != static_cast<ssize_t>(q.size())) std::exit(1);
    char buf[1 << 16];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) bytes += n;
    close(fd);
}

struct Result {
    double seconds;
    long long streamBytes;
};

Result runOnce(const hostsim::model::Model &m, hostsim::Loader &loader, long long steps, bool serve) {
    std::unique_ptr<hostsim::sim::Simulation> sim = hostsim::sim::setUp(m, loader);
    hostsim::sim::ChangeQueue changes;
    std::unique_ptr<hostsim::live::LiveRun> live;
    std::thread client;
    std::atomic<long long> bytes{0};
    if (serve) {
        hostsim::tuning::ParameterVector v = hostsim::tuning::parameterVector(m);
        std::vector<hostsim::tuning::Slot> slots = hostsim::tuning::bindParameters(*sim, v);
        std::vector<std::string> titles(v.size());
        std::string error;
        live = hostsim::live::LiveRun::start({}, *sim, std::move(v), std::move(titles), std::move(slots), changes, error);
        if (!live) {
            std::fprintf(stderr, "bench_live: %s\n", error.c_str());
            std::exit(1);
        }
        client = std::thread(readStream, live->url(), std::ref(bytes));
        // The client is reading before the run starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    hostsim::sim::RunOptions run;
    run.steps = steps;
    if (serve) run.changes = &changes;
    hostsim::sim::Runner runner(*sim);
    const auto start = std::chrono::steady_clock::now();
    const hostsim::sim::RunResult r = runner.run(run);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.outcome != hostsim::sim::RunResult::Outcome::completed) {
        std::fprintf(stderr, "bench_live: the run failed\n");
        std::exit(1);
    }
    if (live) {
        live->stop();
        client.join();
    }
    return {seconds, bytes.load()};
}

double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-model") {
        std::ofstream(argv[2]) << model();
        return 0;
    }
    const long long steps = argc > 1 ? std::stoll(argv[1]) : 2000000;
    hostsim::Loader loader({VA_BIN_DIR});
    const hostsim::model::Model m = hostsim::model::parseModel(model(), "sixteen.json");
    std::vector<double> plain, served;
    long long bytes = 0;
    for (int i = 0; i < kRepetitions; ++i) {
        plain.push_back(runOnce(m, loader, steps, false).seconds);
        const Result r = runOnce(m, loader, steps, true);
        served.push_back(r.seconds);
        bytes = r.streamBytes;
    }
    const double without = static_cast<double>(steps) / best(plain), with = static_cast<double>(steps) / best(served);
    std::printf("unpaced run of %d signals, %lld steps: %.2f M steps/s without a live page (the floor), %.2f M steps/s "
                "with one and a client reading its stream (%.1f MB of events): %.0f%% of the floor, a cost of %.1f%% "
                "(goal: 10%% at most)\n",
                kSignals, steps, without / 1e6, with / 1e6, static_cast<double>(bytes) / 1e6, 100 * with / without,
                100 * (1 - with / without));
    return 0;
}
