// srcfmt as a user runs it: through the stand-in host's command line, also as a
// careless or hostile user does (two runs at once, pipes, a file size limit, names
// that look like options). Every run is bounded by `timeout`, so that a run that
// would hang fails its test instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/process.h"
#include "text_diff.h"

namespace {

namespace fs = std::filesystem;

const std::string kVeltrane = std::string(VA_BIN_DIR) + "/veltrane";
const std::string kTimeout = "/usr/bin/timeout";

// A text that re-indents to a known one, at least `size` bytes of it.
std::pair<std::string, std::string> sourceAndResult(std::size_t size) {
    std::string text, result;
    while (text.size() < size) {
        text += "{\nx;\n}\n";
        result += "{\n  x;\n}\n";
    }
    return {text, result};
}

class SrcfmtCommandLine : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/srcfmt-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    hostsim::ProcessResult veltrane(std::vector<std::string> args) {
        args.insert(args.begin(), {kTimeout, "-k", "5", "60", kVeltrane, "call", "srcfmt"});
        return hostsim::runProcess(args, dir_.string());
    }

    void write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    std::string read(const std::string &name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(SrcfmtCommandLine, ReindentsInPlaceWithoutComments) {
    write("some.c", "int main(void)\n{\n\t/* entry */ return 0; // done\n}\n");
    auto r = veltrane({"-nocomments", "some.c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("some.c"), "int main(void)\n{\n  return 0; \n}\n");
    EXPECT_FALSE(fs::exists(dir_ / "some.c~"));
}

TEST_F(SrcfmtCommandLine, UsageOnStandardErrorWithStatusOne) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"-nocomments"}}) {
        auto r = veltrane(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Usage: srcfmt [-nocomments] <FileToIndent1> ... <FileToIndentN>\n");
    }
}

TEST_F(SrcfmtCommandLine, FailureMessageOnStandardError) {
    auto r = veltrane({"missing.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "srcfmt: error opening 'missing.c': No such file or directory\n");
}

// Two runs on one file at once: one may be refused while the other works, and the
// file is never lost, nor left half written.
TEST_F(SrcfmtCommandLine, TwoRunsAtOnceNeverLoseTheFile) {
    const auto [text, result] = sourceAndResult(2100000);
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        write("r.c", text);
        hostsim::ProcessResult runs[2];
        std::thread second([&] { runs[1] = veltrane({"r.c"}); });
        runs[0] = veltrane({"r.c"});
        second.join();
        for (const hostsim::ProcessResult &r : runs) {
            if (r.status != 0) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "srcfmt: error creating 'r.c~': Locked by another run\n");
            }
        }
        EXPECT_TRUE(reindent_test::sameText(read("r.c"), result));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "r.c~")));
    }
}

// A writer appends lines to the file, as a log is appended to, from before the run
// until it has ended: the file is not replaced, keeps every line, and the run says
// so. Both paths: the threaded one (a large file) and the scanner's. A run that no
// line reached between its reading and its rename (the writer starved) is retried.
TEST_F(SrcfmtCommandLine, LinesAppendedDuringTheRunAreKept) {
    for (const std::size_t size : {std::size_t{3} << 20, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const std::string text = sourceAndResult(size).first;
        bool hit = false;
        for (int attempt = 0; attempt < 20 && !hit; ++attempt) {
            write("g.c", text);
            std::atomic<bool> ended{false};
            std::string appended;
            bool written = true;
            std::thread writer([&] {
                const std::string path = (dir_ / "g.c").string();
                for (int n = 0; !ended; ++n) {
                    const std::string line = "appended(" + std::to_string(n) + ");\n";
                    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
                    written = written && fd >= 0 &&
                              ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
                    if (fd >= 0) close(fd);
                    appended += line;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
            auto r = veltrane({"g.c"});
            ended = true;
            writer.join();
            ASSERT_TRUE(written);
            if (r.status == 0) continue;
            hit = true;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "srcfmt: 'g.c' changed while it was being re-indented; nothing was replaced\n");
            EXPECT_TRUE(reindent_test::sameText(read("g.c"), text + appended)) << "every appended line kept";
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "g.c~")));
        }
        EXPECT_TRUE(hit) << "no run saw the file change in 20 attempts";
    }
}

// Another program cuts the file shorter and shorter, down to half its size, from
// the moment the run has made FILE~ (so has opened the file) on, while the run
// reads it through a mapping: the run is not ended by a signal; it replaces
// nothing, and says so.
TEST_F(SrcfmtCommandLine, FileCutShortDuringTheRunIsLeftAsItIs) {
    const std::string text = sourceAndResult(std::size_t{3} << 20).first;
    const std::size_t half = text.size() / 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        write("h.c", text);
        std::atomic<bool> ended{false};
        bool cut = false;
        std::thread cutter([&] {
            while (!ended && !fs::exists(dir_ / "h.c~")) std::this_thread::yield();
            for (std::size_t tenths = 9; tenths >= 5 && !ended; --tenths) {
                fs::resize_file(dir_ / "h.c", tenths == 5 ? half : text.size() / 10 * tenths);
                cut = tenths == 5;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        auto r = veltrane({"h.c"});
        ended = true;
        cutter.join();
        if (!cut) fs::resize_file(dir_ / "h.c", half);  // the run ended before the last cut
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "srcfmt: 'h.c' changed while it was being re-indented; nothing was replaced\n");
        EXPECT_TRUE(reindent_test::sameText(read("h.c"), text.substr(0, half)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "h.c~")));
    }
}

// A pipe is refused at once, at either name, without waiting for a writer or reader.
TEST_F(SrcfmtCommandLine, PipesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((dir_ / "p.c").c_str(), 0644), 0);
    write("a.c", "{\nx;\n}\n");
    ASSERT_EQ(mkfifo((dir_ / "a.c~").c_str(), 0644), 0);
    auto r = veltrane({"p.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "srcfmt: error opening 'p.c': Not a regular file\n");
    r = veltrane({"a.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "srcfmt: error creating 'a.c~': Not a regular file\n");
    EXPECT_EQ(read("a.c"), "{\nx;\n}\n");
    EXPECT_TRUE(fs::is_fifo(dir_ / "p.c") && fs::is_fifo(dir_ / "a.c~"));
}

// Under a file size limit (`ulimit -f`) the write failure is reported, the command
// is not ended by the signal, and the file is intact.
TEST_F(SrcfmtCommandLine, FileSizeLimitIsAWriteError) {
    const auto [text, result] = sourceAndResult(437000);
    write("f.c", text);
    auto r = hostsim::runProcess(
        {kTimeout, "-k", "5", "60", "/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" call srcfmt f.c", kVeltrane},
        dir_.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "srcfmt: error writing 'f.c~': File too large\n");
    EXPECT_TRUE(reindent_test::sameText(read("f.c"), text));
    const std::string written = read("f.c~");
    EXPECT_GT(written.size(), 0u);
    EXPECT_LT(written.size(), result.size());
    EXPECT_TRUE(reindent_test::sameText(written, result.substr(0, written.size())))
        << "the lines written before the failure";
}

// A name that does not fit whole in 255 characters is refused: its first 255 would
// name another file, which is left alone, as is the file named.
TEST_F(SrcfmtCommandLine, NameTooLongIsRefusedAndNothingChanges) {
    const std::string folder(200, 'd');
    fs::create_directory(dir_ / folder);
    const std::string cut = folder + "/" + std::string(54, 'n');  // 255 characters
    const std::string name = cut + ".c";
    write(cut, "{\nx;\n}\n");
    write(name, "{\ny;\n}\n");
    auto r = veltrane({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "srcfmt: error opening '" + name + "': File name too long\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read(cut), "{\nx;\n}\n");
    EXPECT_EQ(read(name), "{\ny;\n}\n");
    EXPECT_FALSE(fs::exists(dir_ / (cut + "~")) || fs::exists(dir_ / (name + "~")));
}

// A file named like one of veltrane's options is srcfmt's argument all the same.
TEST_F(SrcfmtCommandLine, FileNamedLikeAnOption) {
    auto r = veltrane({"--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "srcfmt: error opening '--help': No such file or directory\n");
    EXPECT_EQ(r.out, "");
    write("--help", "{\nx;\n}\n");
    write("--nlhs", "{\ny;\n}\n");
    r = veltrane({"-nocomments", "--help", "--nlhs"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read("--help"), "{\n  x;\n}\n");
    EXPECT_EQ(read("--nlhs"), "{\n  y;\n}\n");
}

}  // namespace
