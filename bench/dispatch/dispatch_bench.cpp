// One simulation step of a block: flag 104 through plxFunction (as a host calls it,
// and through the stand-in host's call scope) against calling the installed
// mdlComputeOutputs callback directly.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include "hostsim/runtime/host_record.h"

namespace {

// Loads and sets up the block once and holds the call arguments the benchmarks reuse, so no timed
// loop pays for building them. Members initialise in declaration order: plugin refers into loader,
// so loader must stay first.
struct Fixture {
    hostsim::Loader loader{{VA_BIN_DIR}};
    hostsim::Plugin &plugin = loader.load("benchblock");
    hostsim::HostRecord host{"benchblock", {}};
    hostsim::ArrayPtr none = hostsim::makeEmpty();
    hostsim::ArrayPtr flag = hostsim::makeScalar(104);
    hxArray *plhs[2];
    const hxArray *prhs[4];
    hostsim::PlxFunction entry;
    Fixture() {
        host.setup(plugin);
        plhs[0] = nullptr;
        // The record travels in the second output slot, cast to an array pointer; it must outlive
        // each call.
        plhs[1] = reinterpret_cast<hxArray *>(host.record());
        for (int i = 0; i < 3; ++i) prhs[i] = none.get();
        prhs[3] = flag.get();
        // RTLD_NOLOAD finds the copy already loaded instead of mapping another. dlclose drops just
        // this extra reference, so entry stays valid while loader keeps the plug-in loaded.
        void *handle = dlopen(plugin.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        entry = reinterpret_cast<hostsim::PlxFunction>(dlsym(handle, "plxFunction"));
        dlclose(handle);
    }
};

// Built on first use, then shared, as the library may call a benchmark function several times.
Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_DirectCallback(benchmark::State &state) {
    Fixture &f = fixture();
    BlockRecord *S = f.host.record();
    PlxVectorComputeOutputsFcn outputs = S->mdlComputeOutputs.vector;
    for (auto _ : state) {
        outputs(S->outputs, S->states, S->inputs, S, 0);
        benchmark::DoNotOptimize(S->outputs[0]);
    }
}

void BM_PlxFunctionFlag104(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        f.entry(-1, f.plhs, 4, f.prhs);
        benchmark::DoNotOptimize(f.host.record()->outputs[0]);
    }
}

void BM_HostCallFlag104(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        // Same arguments as the raw entry call, so the time difference is the call scope's cost.
        hostsim::CallResult r = f.plugin.call(-1, f.plhs, 4, f.prhs);
        benchmark::DoNotOptimize(r.ok);
    }
}

}  // namespace

BENCHMARK(BM_DirectCallback);
BENCHMARK(BM_PlxFunctionFlag104);
BENCHMARK(BM_HostCallFlag104);
BENCHMARK_MAIN();
