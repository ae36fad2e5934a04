// mendkit's main flow: the log, the banner, the start name, the "-f" rule, and the
// host's version told by the size of its executable.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "installer/tests/host_tree.h"
#include "installer/tests/install_tree.h"
#include "hostsim/process.h"
#include "installer/tests/transcript.h"

namespace mendkit_test {
namespace {

const std::string kAlreadyUpdated = "Veltrane has already been updated to version 5.2.1\n";
const std::string kOnly52 = "This patch can only be applied to Veltrane 5.2\n";
const std::string kNotInRoot = "This patch must be invoked from your Veltrane root directory\n";
const std::string kKgxPatched = "KGX 2.2 patched successfully to 2.2.1\n";

// A tree whose host has an executable of `size` bytes and that has KGX installed, so
// that a run shows whether the packages were reached.
struct SizedTree {
    explicit SizedTree(std::size_t size) : h(Version::v521), image(executableImage(size, 7, Version::v521)) {
        h.tree.write("bin/veltrane.exe", image);
        h.tree.write("toolbox/kgx/Contents.vt", "KGX 2.2\n");
        h.tree.makeArchive("kgx.221", {{"toolbox/kgx/kgx221.txt", "2.2.1\n"}});
    }
    void expectHostUntouched() const {
        EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), image), "");
        EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
        EXPECT_FALSE(h.tree.exists(kNewHelpPath));
    }
    HostTree h;
    std::string image;
};

struct VersionCase {
    const char *name;
    std::size_t size;
    std::vector<std::string> args;
    int status;
    std::vector<Step> steps;
};

// Test names and failure reports show the case by its name.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

const VersionCase kVersionCases[] = {
    {"Current", kSize521, {}, 0, {message(kAlreadyUpdated), extracted("kgx.221"), message(kKgxPatched)}},
    {"ForceSecond",
     kSize521,
     {"x", "-f"},
     0,
     {message(kAlreadyUpdated), extracted("kgx.221"), message(kKgxPatched)}},
    {"ForceUpperCase",
     kSize521,
     {"-F"},
     0,
     {message(kAlreadyUpdated), extracted("kgx.221"), message(kKgxPatched)}},
    {"ForceWithMore",
     kSize521,
     {"-fx"},
     0,
     {message(kAlreadyUpdated), extracted("kgx.221"), message(kKgxPatched)}},
    {"ForceLong",
     kSize521,
     {"--f"},
     0,
     {message(kAlreadyUpdated), extracted("kgx.221"), message(kKgxPatched)}},
    {"Empty", 0, {}, 1, {message(kOnly52), errorLine(10)}},
    {"OneUnder52", kSize52 - 1, {}, 1, {message(kOnly52), errorLine(10)}},
    {"OneOver52", kSize52 + 1, {"-f"}, 1, {message(kOnly52), errorLine(10)}},
    {"OneUnder521", kSize521 - 1, {"-f"}, 1, {message(kOnly52), errorLine(10)}},
    {"OneOver521", kSize521 + 1, {}, 1, {message(kOnly52), errorLine(10)}},
};

class MendkitVersionBySize : public ::testing::TestWithParam<VersionCase> {};

// Anything but a forced 5.2.1 or a 5.2 leaves the host alone; the packages are
// processed only when the run goes on.
TEST_P(MendkitVersionBySize, HostLeftAlone) {
    const VersionCase &c = GetParam();
    SizedTree t(c.size);
    const RunResult run = runMendkit(t.h.tree, c.args);
    EXPECT_EQ(run.status, c.status);
    expectTranscript(run, c.steps);
    t.expectHostUntouched();
    EXPECT_EQ(t.h.tree.exists("toolbox/kgx/kgx221.txt"), c.status == 0);
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitVersionBySize, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase> &info) { return info.param.name; });

// "-f" counts as the first argument whatever follows it.
TEST(MendkitForceFlag, FirstArgumentWithOthersAfterIt) {
    HostTree h(Version::v521);
    const RunResult run = runMendkit(h.tree, {"-f", "-x", "more"});
    EXPECT_EQ(run.status, 0);
    expectTranscript(
        run, {extracted("veltrane.521"), message("Veltrane 5.2.1 repatched successfully to 5.2.1\n")});
    EXPECT_EQ(
        difference(h.tree.read("bin/veltrane.exe"), carriedOver(h.installedImage, Version::v521, h.newImage)),
        "");
}

// Outside the installation root: the log is created where mendkit was started.
TEST(MendkitOutsideRoot, LogCreatedAndErrorCode1) {
    InstallTree tree;
    const RunResult run = runMendkit(tree);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {message(kNotInRoot), errorLine(1)}, "");
}

TEST(MendkitOutsideRoot, LogAppendedTo) {
    InstallTree tree;
    tree.write("mendkit.log", kEarlierLog);
    const RunResult run = runMendkit(tree);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {message(kNotInRoot), errorLine(1)});
}

TEST(MendkitStartName, NamesTheProgramInTheErrorLine) {
    InstallTree tree;
    tree.write("mendkit.log", kEarlierLog);
    const std::string name = "C:\\VELTRANE\\MENDKIT.EXE";
    const RunResult run = runMendkit(tree, {}, "", name);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {message(kNotInRoot), errorLine(1, name)});
}

// A log that cannot be opened: the message and the error line on standard error alone.
TEST(MendkitLog, CannotBeOpened) {
    SizedTree t(kSize52);
    t.h.tree.remove("mendkit.log");
    t.h.tree.write("mendkit.log/inside", "a folder where the log should be\n");
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to open log file\n\nmendkit: Error 99\n");
    EXPECT_EQ(run.out, "");
    t.expectHostUntouched();
}

// The banner's time is the local time, in the C library's fixed text form.
TEST(MendkitLog, BannerShowsLocalTime) {
    InstallTree tree;
    tree.write("mendkit.log", kEarlierLog);
    const std::time_t before = std::time(nullptr);
    const hostsim::ProcessResult result = hostsim::runProcess(MENDKIT_PROGRAM, {"mendkit"}, tree.root(), {{"TZ", "MKT-05:30"}});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(result.status, 1);

    bool found = false;
    for (std::time_t t = before; t <= after && !found; ++t) {
        const std::time_t shifted = t + (5 * 60 + 30) * 60;
        std::tm utc{};
        gmtime_r(&shifted, &utc);
        char when[32];
        asctime_r(&utc, when);
        const std::string banner = std::string("\n\nMENDKIT  Version 1.3    ") + when + "\n";
        found = result.err.rfind(banner, 0) == 0 &&
                tree.read("mendkit.log") == kEarlierLog + banner + kNotInRoot + "\nmendkit: Error 1\n";
    }
    EXPECT_TRUE(found) << "standard error:\n" << result.err << "log:\n" << tree.read("mendkit.log");
}

// Finding the size: a seek or a position query that fails ends the run without a
// message of its own.
struct SizeFailure {
    const char *name;
    std::string fault;
    int code;
};

// Test names and failure reports show the case by its name.
void PrintTo(const SizeFailure &c, std::ostream *os) { *os << c.name; }

const SizeFailure kSizeFailures[] = {
    {"SeekFails", "seek bin/veltrane.exe 1", 2},
    {"PositionCannotBeTold", "tell bin/veltrane.exe 1", 9},
};

class MendkitSizeUnknown : public ::testing::TestWithParam<SizeFailure> {};

TEST_P(MendkitSizeUnknown, ExitsWithItsCode) {
    const SizeFailure &c = GetParam();
    SizedTree t(kSize52);
    const RunResult run = runMendkit(t.h.tree, {}, c.fault);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {errorLine(c.code)});
    t.expectHostUntouched();
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitSizeUnknown, ::testing::ValuesIn(kSizeFailures),
                         [](const ::testing::TestParamInfo<SizeFailure> &info) { return info.param.name; });

// An executable of 3 GiB (a sparse file) opens in every build: where a file position
// cannot hold its size (32-bit builds) the size cannot be told, elsewhere it is just
// not a size of the host's.
TEST(MendkitSizeUnknown, BeyondWhatAPositionHolds) {
    SizedTree t(kSize52);
    std::filesystem::resize_file(t.h.tree.path("bin/veltrane.exe"), std::uintmax_t{3} << 30);
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, 1);
    if (sizeof(long) < 8) {
        expectTranscript(run, {errorLine(9)});
    } else {
        expectTranscript(run, {message(kOnly52), errorLine(10)});
    }
    EXPECT_EQ(std::filesystem::file_size(t.h.tree.path("bin/veltrane.exe")), std::uintmax_t{3} << 30);
    EXPECT_FALSE(t.h.tree.exists("bin/_veltrane_.exe"));
    EXPECT_FALSE(t.h.tree.exists(kNewHelpPath));
}

}  // namespace
}  // namespace mendkit_test
