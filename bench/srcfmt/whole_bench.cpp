// Whole-process throughput of srcfmt against GNU indent, cp and cat, on one C
// corpus built from the system's C headers, in one run.
//
//   srcfmt_whole_bench BIN_DIR WORK_DIR [MEGABYTES]
//
// Each program is started as a user would start it and timed from spawn to exit:
//   cat corpus.c > out                     reading and writing the bytes
//   cp corpus.c fresh.c                    copying the file to a new name, the floor
//   cp corpus.c copied.c                   the same onto an earlier copy, whose cached
//                                          pages go as srcfmt's replaced file's do
//   indent -st corpus.c > out              the peer re-indenter
//   veltrane call srcfmt [-nocomments] work.c   work.c a fresh copy of the corpus
//   srcfmt_io_floor work.c                 srcfmt's file work on one thread, no re-indenting
//   srcfmt_io_floor --keep work.c          the same without the delete and the rename
//   srcfmt_io_floor --blocks work.c        the file work alone: blocks copied whole
//   veltrane call srcfmt one.c             one.c a one-line file: starting the host
// Every program but the cp onto a copy writes a fresh file in WORK_DIR, starting with
// no dirty pages in the system. The best of several rounds counts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 7;
constexpr int kIndentRounds = 3;  // the peer takes seconds per run
constexpr double kIndentTarget = 10.0;
constexpr double kCatTarget = 1.0 / 3.0;
constexpr double kCpTarget = 1.0 / 2.0;

[[noreturn]] void die(const std::string &message) {
    std::cerr << "srcfmt_whole_bench: " << message << "\n";
    std::exit(2);
}

// The C headers under /usr/include in name order, concatenated until the corpus
// holds at least `bytes` bytes.
std::uintmax_t buildCorpus(const fs::path &path, std::uintmax_t bytes) {
    std::vector<fs::path> headers;
    for (const auto &entry : fs::recursive_directory_iterator("/usr/include"))
        if (entry.is_regular_file() && entry.path().extension() == ".h") headers.push_back(entry.path());
    std::sort(headers.begin(), headers.end());
    std::ofstream out(path, std::ios::binary);
    std::uintmax_t size = 0;
    for (const fs::path &h : headers) {
        if (size >= bytes) break;
        std::ifstream in(h, std::ios::binary);
        out << in.rdbuf();
        size += fs::file_size(h);
    }
    out.close();
    if (!out || fs::file_size(path) < bytes) die("could not build a corpus of " + std::to_string(bytes) + " bytes");
    return fs::file_size(path);
}

// Runs argv with standard output to `out` (truncated) and standard error to
// /dev/null; returns the seconds from spawn to exit and sets `status`.
double timed(const std::vector<std::string> &argv, const fs::path &out, int &status) {
    std::error_code ec;
    fs::remove(out, ec);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    // Dirty pages of earlier runs are written out first, so that no run pays for
    // another's write-back and every input file is as a file on disk usually is.
    ::sync();
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        die("cannot start " + argv[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return std::chrono::duration<double>(stop - start).count();
}

struct Figure {
    explicit Figure(std::string n) : name(std::move(n)) {}
    std::string name;
    double best = 1e30;
    std::vector<double> all;
    void add(double s) {
        all.push_back(s);
        best = std::min(best, s);
    }
    double median() const {
        std::vector<double> v = all;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void print(const Figure &f, double megabytes) {
    std::printf("  %-28s best %8.1f ms  median %8.1f ms  %8.1f MB/s\n", f.name.c_str(), f.best * 1e3,
                f.median() * 1e3, megabytes / f.best);
}

void ratio(const char *what, double value, double target) {
    std::printf("  %-40s %7.2f   (target >= %.2f: %s)\n", what, value, target,
                value >= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) die("usage: srcfmt_whole_bench BIN_DIR WORK_DIR [MEGABYTES]");
    const fs::path bin = argv[1], work = argv[2];
    const std::uintmax_t megabytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 16;
    const fs::path veltrane = bin / "veltrane";
    if (!fs::exists(veltrane) || !fs::exists(bin / "srcfmt.plx")) die("no veltrane and srcfmt.plx in " + bin.string());
    fs::create_directories(work);

    const fs::path corpus = work / "corpus.c", copy = work / "work.c", out = work / "out";
    const std::uintmax_t bytes = buildCorpus(corpus, megabytes * 1000 * 1000);
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("srcfmt whole-process benchmark: corpus %s, %.1f MB from /usr/include\n", corpus.c_str(), mb);

    Figure cat("cat"), cp("cp to a new name"), cpOver("cp onto a copy"), indent("indent -st"), kept("srcfmt"), stripped("srcfmt -nocomments"),
        floor("srcfmt's I/O, one thread"), kept_floor("... without the delete"), block_floor("... blocks, no line work"),
        start("srcfmt on one line"), floor_start("blocks, on one line");
    const fs::path one = work / "one.c", fresh = work / "fresh.c", copied = work / "copied.c";
    int status = 0;
    for (int round = 0; round < kRounds; ++round) {
        cat.add(timed({"cat", corpus.string()}, out, status));
        if (status != 0) die("cat failed");
        fs::remove(fresh);
        cp.add(timed({"cp", corpus.string(), fresh.string()}, out, status));
        if (status != 0) die("cp failed");
        fs::copy_file(corpus, copied, fs::copy_options::overwrite_existing);
        cpOver.add(timed({"cp", corpus.string(), copied.string()}, out, status));
        if (status != 0) die("cp onto a copy failed");
        for (Figure *f : {&kept, &stripped}) {
            fs::copy_file(corpus, copy, fs::copy_options::overwrite_existing);
            std::vector<std::string> call = {veltrane.string(), "call", "srcfmt"};
            if (f == &stripped) call.push_back("-nocomments");
            call.push_back(copy.string());
            f->add(timed(call, out, status));
            if (status != 0 || !fs::exists(copy) || fs::exists(copy.string() + "~"))
                die("srcfmt failed with status " + std::to_string(status));
        }
        fs::copy_file(corpus, copy, fs::copy_options::overwrite_existing);
        floor.add(timed({(bin / "srcfmt_io_floor").string(), copy.string()}, out, status));
        if (status != 0) die("srcfmt_io_floor failed");
        fs::copy_file(corpus, copy, fs::copy_options::overwrite_existing);
        block_floor.add(timed({(bin / "srcfmt_io_floor").string(), "--blocks", copy.string()}, out, status));
        if (status != 0) die("srcfmt_io_floor --blocks failed");
        fs::copy_file(corpus, copy, fs::copy_options::overwrite_existing);
        fs::remove(copy.string() + "~");
        kept_floor.add(timed({(bin / "srcfmt_io_floor").string(), "--keep", copy.string()}, out, status));
        if (status != 0) die("srcfmt_io_floor --keep failed");
        fs::remove(copy.string() + "~");
        std::ofstream(one) << "int x;\n";
        start.add(timed({veltrane.string(), "call", "srcfmt", one.string()}, out, status));
        if (status != 0) die("srcfmt on one line failed");
        floor_start.add(timed({(bin / "srcfmt_io_floor").string(), "--blocks", one.string()}, out, status));
        if (status != 0) die("srcfmt_io_floor on one line failed");
        if (round < kIndentRounds) {
            // indent complains about the headers' macros on standard error; its
            // status says so, its output is complete.
            indent.add(timed({"indent", "-st", corpus.string()}, out, status));
            if (fs::file_size(out) == 0) die("indent wrote nothing");
        }
    }

    for (const Figure *f : {&cat, &cp, &cpOver, &indent, &kept, &stripped, &floor, &kept_floor, &block_floor})
        print(*f, mb);
    std::printf("  %-28s best %8.1f ms  median %8.1f ms\n", start.name.c_str(), start.best * 1e3,
                start.median() * 1e3);
    std::printf("ratios of throughput, whole process against whole process:\n");
    ratio("srcfmt / indent -st", indent.best / kept.best, kIndentTarget);
    ratio("srcfmt / cp", cp.best / kept.best, kCpTarget);
    ratio("srcfmt / cp onto a copy", cpOver.best / kept.best, kCpTarget);
    ratio("srcfmt / cat", cat.best / kept.best, kCatTarget);
    ratio("srcfmt -nocomments / indent -st", indent.best / stripped.best, kIndentTarget);
    ratio("srcfmt -nocomments / cp", cp.best / stripped.best, kCpTarget);
    ratio("srcfmt -nocomments / cat", cat.best / stripped.best, kCatTarget);
    // srcfmt replaces the file: the replaced text's cached pages are freed at its
    // rename, which a copy to a new name never pays.
    std::printf("  freeing the replaced file's cached pages (cp onto a copy less cp): %.1f ms\n",
                (cpOver.best - cp.best) * 1e3);
    // On one thread srcfmt does this I/O and the re-indenting on top; a large file
    // is re-indented on several threads beside it.
    std::printf("  srcfmt's I/O on one thread (16 KB reads, one write per line, delete, rename) / cat: %.2f;\n"
                "  that I/O %.1f ms (the delete %.1f ms of it), veltrane's start %.1f ms\n",
                cat.best / floor.best, floor.best * 1e3, (floor.best - kept_floor.best) * 1e3, start.best * 1e3);
    // What one third of cat leaves for re-indenting once the file work and the
    // host's start (beyond a small program's) are paid.
    const double host = start.best - floor_start.best;
    const double budget = 3 * cat.best - block_floor.best - host;
    std::printf("  one third of cat's throughput is %.1f ms for srcfmt; the file work alone (blocks copied\n"
                "  whole, delete, rename) takes %.1f ms of it (%.2f of cat), veltrane's start beyond a small\n"
                "  program's %.1f ms, leaving %.1f ms for re-indenting: %.0f MB/s\n",
                3 * cat.best * 1e3, block_floor.best * 1e3, cat.best / block_floor.best, host * 1e3,
                budget * 1e3, budget > 0 ? mb / budget : 0.0);
    return 0;
}
