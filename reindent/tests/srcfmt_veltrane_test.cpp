// srcfmt as a user runs it: through the stand-in host's command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

class SrcfmtCommandLine : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/srcfmt-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    hostsim::ProcessResult veltrane(std::vector<std::string> args) {
        args.insert(args.begin(), {std::string(VA_BIN_DIR) + "/veltrane", "call", "srcfmt"});
        return hostsim::runProcess(args, dir_.string());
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
    std::ofstream(dir_ / "some.c") << "int main(void)\n{\n\t/* entry */ return 0; // done\n}\n";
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

}  // namespace
