// A mapped file, and the threaded re-indenter over one: the bytes are the file's;
// a file cut short under the mapping reads as zeros past its new end instead of
// ending the process, and the re-indenting then fails as a read does (EIO); the
// fault handling is the process's own again once the mapping is gone.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "corpus.h"
#include "reindent/mapped_file.h"
#include "reindent/parallel.h"

namespace reindent_test {
namespace {

namespace fs = std::filesystem;

class MappedFileTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("mapped-file-" + std::to_string(getpid()) + ".c");
    }
    void TearDown() override { fs::remove(path_); }

    void write(const std::string &text) { std::ofstream(path_, std::ios::binary) << text; }

    // The handler of SIGBUS now.
    static void *busHandler() {
        struct sigaction now {};
        sigaction(SIGBUS, nullptr, &now);
        return (now.sa_flags & SA_SIGINFO) ? reinterpret_cast<void *>(now.sa_sigaction)
                                           : reinterpret_cast<void *>(now.sa_handler);
    }

    fs::path path_;
};

TEST_F(MappedFileTest, BytesAreTheFilesAndTheHandlerIsRestored) {
    const std::string text = generatedCorpus(100000, 1);
    write(text);
    FILE *file = std::fopen(path_.c_str(), "r");
    ASSERT_NE(file, nullptr);
    void *before = busHandler();
    {
        reindent::MappedFile mapped(fileno(file), text.size());
        ASSERT_NE(mapped.bytes(), nullptr);
        EXPECT_EQ(std::memcmp(mapped.bytes(), text.data(), text.size()), 0);
        EXPECT_FALSE(mapped.cut());
        // One mapping at a time: a second one is not made, and its file is read.
        reindent::MappedFile second(fileno(file), text.size());
        EXPECT_EQ(second.bytes(), nullptr);
        EXPECT_FALSE(second.cut());
    }
    EXPECT_EQ(busHandler(), before);
    std::fclose(file);
}

// Cut short by another program while mapped: past the new end, zeros.
TEST_F(MappedFileTest, FileCutShortReadsAsZerosPastItsNewEnd) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::string text(static_cast<std::size_t>(4 * page), 'x');
    write(text);
    FILE *file = std::fopen(path_.c_str(), "r");
    ASSERT_NE(file, nullptr);
    reindent::MappedFile mapped(fileno(file), text.size());
    ASSERT_NE(mapped.bytes(), nullptr);
    EXPECT_EQ(mapped.bytes()[text.size() - 1], 'x');
    fs::resize_file(path_, static_cast<std::uintmax_t>(page));
    const volatile unsigned char *bytes = mapped.bytes();
    EXPECT_EQ(bytes[page - 1], 'x') << "before the new end, the file's bytes";
    EXPECT_EQ(bytes[2 * page + 1], 0);
    EXPECT_EQ(bytes[text.size() - 1], 0);
    EXPECT_TRUE(mapped.cut());
    std::fclose(file);
}

// The file is cut when the first line is written (the workers' tasks run on the
// calling thread, so before the rest of the text is read): the rest of it cannot
// be read, and the run fails as a read does.
TEST_F(MappedFileTest, ReindentingAFileCutShortFailsAsAReadDoes) {
    write(generatedCorpus(3 << 20, 2));
    struct Cutter {
        const fs::path *path;
        std::size_t writes = 0;
    } cutter{&path_};
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *, size_t size) -> ssize_t {
        auto *c = static_cast<Cutter *>(cookie);
        if (c->writes++ == 0) fs::resize_file(*c->path, 1000);
        return static_cast<ssize_t>(size);
    };
    FILE *out = fopencookie(&cutter, "w", io);
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, _IONBF, 0);
    FILE *in = std::fopen(path_.c_str(), "r");
    ASSERT_NE(in, nullptr);
    void *before = busHandler();
    reindent::ParallelOptions options;
    options.pieceSize = 64 << 10;
    options.threads = 0;
    errno = 0;
    const reindent::Outcome outcome = reindent::indentParallel(in, out, false, options);
    const int error = errno;
    std::fclose(in);
    std::fclose(out);
    EXPECT_EQ(outcome, reindent::Outcome::ReadFailed);
    EXPECT_EQ(error, EIO);
    EXPECT_GT(cutter.writes, 0u);
    EXPECT_EQ(busHandler(), before);
}

}  // namespace
}  // namespace reindent_test
