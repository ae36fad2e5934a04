// Set-up time of a chain of n blocks: a constant feeding n - 1 built-in gains, or n - 1
// plug-in osswap blocks (WRITE and READ by turns, every width dynamic, so each is
// settled from the block before it). Reading the model is timed apart from setting
// it up.
//   bench_setup builtin|plugin N     prints "<kind> <n> <read seconds> <set-up seconds>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostsim/model/reader.h"
#include "hostsim/sim/setup.h"

namespace {

std::string chain(bool plugin, long n) {
    std::string blocks = R"({"name": "b0", "kind": "constant", "value": 1})";
    std::string lines;
    for (long i = 1; i < n; ++i) {
        const std::string name = std::string("b").append(std::to_string(i));
        blocks += R"(, {"name": ")";
        blocks += name;
        if (plugin) {
            blocks += R"(", "plugin": "osswap", "parameters": [")";
            blocks += i % 2 ? "WRITE" : "READ";
            blocks += R"(", -1]})";
        } else {
            blocks += R"(", "kind": "gain", "gain": 0.5})";
        }
        lines += i > 1 ? ", " : "";
        lines += R"({"from": "b)";
        lines += std::to_string(i - 1);
        lines += R"(", "to": ")";
        lines += name;
        lines += R"("})";
    }
    return R"({"name": "chain", "step": 0.001, "stop": 0.01, "blocks": [)" + blocks + R"(], "lines": [)" + lines +
           "]}\n";
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (std::strcmp(argv[1], "builtin") != 0 && std::strcmp(argv[1], "plugin") != 0)) {
        std::fprintf(stderr, "usage: bench_setup builtin|plugin N\n");
        return 2;
    }
    const bool plugin = std::strcmp(argv[1], "plugin") == 0;
    const long n = std::atol(argv[2]);
    hostsim::setEcho(false);
    hostsim::Loader loader{{VA_BIN_DIR}};
    const std::string text = chain(plugin, n);
    auto t0 = std::chrono::steady_clock::now();
    hostsim::model::Model m = hostsim::model::parseModel(text, "chain.json");
    double read = seconds(t0);
    auto t1 = std::chrono::steady_clock::now();
    std::unique_ptr<hostsim::sim::Simulation> sim = hostsim::sim::setUp(m, loader);
    double setUp = seconds(t1);
    std::printf("%s %ld %.6f %.6f\n", argv[1], n, read, setUp);
    return sim->blocks.size() == static_cast<std::size_t>(n) ? 0 : 1;
}
