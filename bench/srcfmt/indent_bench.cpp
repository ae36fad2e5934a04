// indentSource in-process on a corpus file held in memory: the scanner's own
// throughput, without process start-up or the file system. Output goes to a
// stream that discards it.
//   srcfmt_indent_bench --corpus=FILE [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "reindent/indent.h"

namespace {

std::string corpus;

ssize_t discard(void *, const char *, size_t size) { return static_cast<ssize_t>(size); }

void indentCorpus(benchmark::State &state) {
    const int strip = static_cast<int>(state.range(0));
    cookie_io_functions_t io{};
    io.write = discard;
    for (auto _ : state) {
        FILE *in = fmemopen(corpus.data(), corpus.size(), "r");
        FILE *out = fopencookie(nullptr, "w", io);
        if (!in || !out || indentSource(in, out, strip) != INDENT_OK) {
            state.SkipWithError("indentSource failed");
            break;
        }
        std::fclose(in);
        std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.size()));
    state.SetLabel(strip ? "comments stripped" : "comments kept");
}

BENCHMARK(indentCorpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--corpus=", 9) == 0) path = argv[i] + 9;
    if (!path) {
        std::cerr << "usage: srcfmt_indent_bench --corpus=FILE [benchmark options]\n";
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    corpus = s.str();
    if (corpus.empty()) {
        std::cerr << "srcfmt_indent_bench: cannot read " << path << "\n";
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
