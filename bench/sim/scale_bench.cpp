// A step's cost per plug-in block as the model grows: the runner's steps of the
// bench model at 10,000 plug-in blocks against the same model at 100 (the floor: a
// model that fits in the caches), with the same number of block-steps, repetitions
// alternating so that a busy machine slows both alike. Also the memory per block:
// the growth of the resident memory over set-up and start, divided by the blocks.
//   bench_scale     prints one line per model, then the ratio
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/sim/chain_model.h"
#include "hostsim/model/reader.h"
#include "hostsim/sim/board.h"
#include "hostsim/sim/runner.h"
#include "hostsim/sim/setup.h"

namespace {

constexpr long long kBlockSteps = 10'000'000;  // per repetition, for each model
constexpr int kRepetitions = 5;

// Resident memory in KiB, from the kernel's account of this process.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

struct Scaled {
    int pluginBlocks = 0;
    long long steps = 0;  // per repetition
    hostsim::model::Model model;
    std::unique_ptr<hostsim::sim::Simulation> sim;
    std::unique_ptr<hostsim::sim::Runner> runner;
    long long next = 0;
    double memoryPerBlock = 0;  // bytes
    std::vector<double> nsPerBlockStep;

    Scaled(hostsim::Loader &loader, int chains)
        : pluginBlocks(chains * simbench::kPluginBlocksPerChain),
          steps(kBlockSteps / pluginBlocks),
          model(hostsim::model::parseModel(simbench::chainModel(chains), "bench.json")) {
        hostsim::sim::configureBoard(model, false);
        long before = residentKiB();
        sim = hostsim::sim::setUp(model, loader);
        runner = std::make_unique<hostsim::sim::Runner>(*sim);
        std::string failure = runner->start(steps * (kRepetitions + 1));
        if (!failure.empty()) throw std::runtime_error(failure);
        memoryPerBlock = static_cast<double>(residentKiB() - before) * 1024.0 / static_cast<double>(pluginBlocks);
    }
    ~Scaled() { runner->end(); }

    void repeat() {
        auto t0 = std::chrono::steady_clock::now();
        for (long long end = next + steps; next < end; ++next)
            if (!runner->step(next)) throw std::runtime_error(runner->failureMessage());
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        nsPerBlockStep.push_back(ns / static_cast<double>(steps * pluginBlocks));
    }
    double median() {
        std::sort(nsPerBlockStep.begin(), nsPerBlockStep.end());
        return nsPerBlockStep[nsPerBlockStep.size() / 2];
    }
};

}  // namespace

int main() {
    hostsim::setEcho(false);
    hostsim::sim::selectBackend("sim");
    hostsim::Loader loader{{VA_BIN_DIR}};
    Scaled small(loader, 25), large(loader, 2500);
    hostsim::takeOutput();
    for (int r = 0; r < kRepetitions; ++r) {
        small.repeat();
        large.repeat();
        hostsim::takeOutput();
    }
    double floor = small.median(), grown = large.median();
    for (Scaled *s : {&small, &large})
        std::printf("%d plug-in blocks: %.1f ns per block-step (median of %d)\n", s->pluginBlocks, s->median(),
                    kRepetitions);
    // The small model's figure would be mostly what loading the plug-ins costs once.
    std::printf("memory per plug-in block at %d: %.0f bytes (its share of the gains included)\n", large.pluginBlocks,
                large.memoryPerBlock);
    std::printf("per block-step at %d plug-in blocks: %.2f x that at %d (target: 1.5 x or less)\n", large.pluginBlocks,
                grown / floor, small.pluginBlocks);
    return 0;
}
