// Block-steps per second of the model runner (hostsim::sim::Runner::step) against a
// loop that makes the same blocks' host calls (flag 104) straight through each
// plug-in's plxFunction, on the same records, in the same order, in one run. The
// model: 50 chains of pbvi -> gain -> osswap WRITE -> osswap READ -> pbvo on the
// simulated board with hardware access on (200 plug-in blocks, 50 built-in gains).
//   bench_sim [benchmark options]     the two loops, 100,000 steps each
//   bench_sim --write-model FILE      writes the model (for runs of veltrane sim)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench/sim/chain_model.h"
#include "hostsim/model/reader.h"
#include "hostsim/sim/board.h"
#include "hostsim/sim/flags.h"
#include "hostsim/sim/plugin_block.h"
#include "hostsim/sim/runner.h"
#include "hostsim/sim/setup.h"

namespace {

constexpr int kChains = 50;
constexpr long long kSteps = 100000;
constexpr int kPluginBlocks = simbench::kPluginBlocksPerChain * kChains;

std::string model() { return simbench::chainModel(kChains); }

// The model set up and started once; both loops step it.
struct Fixture {
    hostsim::Loader loader{{VA_BIN_DIR}};
    hostsim::model::Model m = hostsim::model::parseModel(model(), "bench.json");
    std::unique_ptr<hostsim::sim::Simulation> sim;
    std::unique_ptr<hostsim::sim::Runner> runner;

    // One entry of the direct loop: a plug-in's entry with its call arrays, or a
    // built-in block called as it is.
    struct Direct {
        hostsim::PlxFunction entry = nullptr;
        hxArray *plhs[2] = {nullptr, nullptr};
        hostsim::sim::Block *builtin = nullptr;
    };
    std::vector<Direct> direct;
    long long nextStep = 0;  // the runner's schedule goes on from repetition to repetition
    hostsim::ArrayPtr none = hostsim::makeEmpty(), flag = hostsim::makeScalar(PLX_FLAG_OUTPUTS);
    const hxArray *prhs[4];

    Fixture() {
        hostsim::setEcho(false);
        hostsim::sim::selectBackend("sim");
        hostsim::sim::configureBoard(m, false);
        sim = hostsim::sim::setUp(m, loader);
        runner = std::make_unique<hostsim::sim::Runner>(*sim);
        std::string failure = runner->start();
        if (!failure.empty()) throw std::runtime_error(failure);
        for (int i = 0; i < 3; ++i) prhs[i] = none.get();
        prhs[3] = flag.get();
        for (std::size_t b : sim->order) {
            Direct d;
            auto *plugin = dynamic_cast<hostsim::sim::PluginBlock *>(sim->blocks[b].get());
            if (plugin) {
                void *handle = dlopen(plugin->plugin().path().c_str(), RTLD_NOW | RTLD_NOLOAD);
                d.entry = reinterpret_cast<hostsim::PlxFunction>(dlsym(handle, "plxFunction"));
                dlclose(handle);
                d.plhs[1] = reinterpret_cast<hxArray *>(plugin->record().record());
            } else {
                d.builtin = sim->blocks[b].get();
            }
            direct.push_back(d);
        }
        hostsim::takeOutput();
    }
    ~Fixture() { runner->end(); }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void report(benchmark::State &state) {
    state.counters["block_steps_per_s"] =
        benchmark::Counter(static_cast<double>(kPluginBlocks * kSteps) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_DirectLoop(benchmark::State &state) {
    Fixture &f = fixture();
    hostsim::sim::RunContext &run = f.sim->context;
    for (auto _ : state) {
        for (long long k = 0; k < kSteps; ++k) {
            run.time = static_cast<double>(k) * 0.001;
            for (Fixture::Direct &d : f.direct) {
                if (d.entry)
                    d.entry(-1, d.plhs, 4, f.prhs);
                else
                    d.builtin->outputs(run, 0);
            }
        }
    }
    report(state);
}

void BM_Runner(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        for (long long end = f.nextStep + kSteps; f.nextStep < end; ++f.nextStep)
            if (!f.runner->step(f.nextStep)) state.SkipWithError(f.runner->failureMessage().c_str());
    }
    report(state);
}

}  // namespace

BENCHMARK(BM_DirectLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Runner)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-model") == 0) {
        std::ofstream(argv[2]) << model();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
