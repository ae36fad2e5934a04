// indentSource in-process, without process start-up or the file system's writes:
// from the corpus file itself, as srcfmt reads it (a regular file: a large one is
// re-indented on several threads), and from a copy in memory (a stream that is no
// file, which one thread re-indents). Output goes, through a stream buffer of
// srcfmt's size, to a stream that discards it.
//   srcfmt_indent_bench --corpus=FILE [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "reindent/copy_bytes.h"
#include "reindent/indent.h"

namespace {

const char *corpusPath = nullptr;
std::string corpus;
// srcfmt's stream buffers, aligned as srcfmt aligns them.
alignas(reindent::kCopyAlignment) char readBuffer[1 << 18];
alignas(reindent::kCopyAlignment) char writeBuffer[1 << 17];

ssize_t discard(void *, const char *, size_t size) { return static_cast<ssize_t>(size); }

void indentCorpus(benchmark::State &state, bool fromFile) {
    const int strip = static_cast<int>(state.range(0));
    cookie_io_functions_t io{};
    io.write = discard;
    for (auto _ : state) {
        FILE *in = fromFile ? std::fopen(corpusPath, "r") : fmemopen(corpus.data(), corpus.size(), "r");
        FILE *out = fopencookie(nullptr, "w", io);
        if (!in || !out) {
            state.SkipWithError("cannot open the streams");
            break;
        }
        if (fromFile) std::setvbuf(in, readBuffer, _IOFBF, sizeof readBuffer);
        std::setvbuf(out, writeBuffer, _IOFBF, sizeof writeBuffer);
        const int result = indentSource(in, out, strip);
        std::fclose(in);
        std::fclose(out);
        if (result != INDENT_OK) {
            state.SkipWithError("indentSource failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.size()));
    state.SetLabel(strip ? "comments stripped" : "comments kept");
}

void fromFile(benchmark::State &state) { indentCorpus(state, true); }
void fromMemory(benchmark::State &state) { indentCorpus(state, false); }

BENCHMARK(fromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(fromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--corpus=", 9) == 0) corpusPath = argv[i] + 9;
    if (!corpusPath) {
        std::cerr << "usage: srcfmt_indent_bench --corpus=FILE [benchmark options]\n";
        return 2;
    }
    std::ifstream in(corpusPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    corpus = s.str();
    if (corpus.empty()) {
        std::cerr << "srcfmt_indent_bench: cannot read " << corpusPath << "\n";
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
