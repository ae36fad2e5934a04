// The packages: each installed one unpacked from its archive in a fixed order, with
// the extractor run as "./unzip.exe -o ARCHIVE < /dev/null >> mendkit.log"; a failing
// package is logged, the others go on, and the run ends with a status of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "installer/tests/host_tree.h"
#include "installer/tests/install_tree.h"
#include "installer/tests/transcript.h"
#include "tests/support/process.h"

namespace mendkit_test {
namespace {

const std::string kAlreadyUpdated = "Veltrane has already been updated to version 5.2.1\n";

struct PackageFiles {
    const char *versionFile;
    const char *archive;
    const char *newFile;  // what the archive adds to the tree
    const char *success;
};

// In the order mendkit processes them.
const PackageFiles kPackages[3] = {
    {"toolbox/orvinta/orvinta/Contents.vt", "orvinta.221", "toolbox/orvinta/orvinta/o221.txt",
     "Orvinta 2.2 patched successfully to 2.2.1\n"},
    {"toolbox/kgx/Contents.vt", "kgx.221", "toolbox/kgx/k221.txt", "KGX 2.2 patched successfully to 2.2.1\n"},
    {"toolbox/spindrel/spindrel/Contents.vt", "spindrel.107", "toolbox/spindrel/spindrel/s107.txt",
     "Spindrel 1.0.6 patched successfully to 1.0.7\n"},
};

// A tree with every package's archive; installed[i] says whether package i is installed.
struct PackageTree {
    PackageTree(Version host, std::vector<bool> installed) : h(host) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (installed[i]) h.tree.write(kPackages[i].versionFile, "installed\n");
            h.tree.makeArchive(kPackages[i].archive,
                               {{kPackages[i].newFile, std::string(kPackages[i].archive) + "\n"}});
        }
    }
    HostTree h;
};

struct Combination {
    const char *name;
    std::vector<bool> installed;
};

// Test names and failure reports show the case by its name.
void PrintTo(const Combination &c, std::ostream *os) { *os << c.name; }

const Combination kCombinations[] = {
    {"None", {false, false, false}},
    {"OrvintaOnly", {true, false, false}},
    {"KgxOnly", {false, true, false}},
    {"SpindrelOnly", {false, false, true}},
    {"OrvintaAndSpindrel", {true, false, true}},
    {"All", {true, true, true}},
};

class MendkitInstalledPackages : public ::testing::TestWithParam<Combination> {};

TEST_P(MendkitInstalledPackages, EachInstalledOneUnpackedInOrder) {
    const Combination &c = GetParam();
    PackageTree t(Version::v521, c.installed);
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, 0);
    std::vector<Step> steps = {message(kAlreadyUpdated)};
    for (std::size_t i = 0; i < 3; ++i) {
        if (c.installed[i]) {
            steps.push_back(extracted(kPackages[i].archive));
            steps.push_back(message(kPackages[i].success));
        }
        EXPECT_EQ(t.h.tree.exists(kPackages[i].newFile), c.installed[i]) << kPackages[i].archive;
    }
    expectTranscript(run, steps);
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitInstalledPackages, ::testing::ValuesIn(kCombinations),
                         [](const ::testing::TestParamInfo<Combination> &info) { return info.param.name; });

// The host first, then the packages, in one run.
TEST(MendkitPackages, AfterTheHostUpdate) {
    PackageTree t(Version::v52, {true, true, true});
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, 0);
    expectTranscript(
        run, {extracted("veltrane.521"), message("Veltrane 5.2 patched successfully to 5.2.1\n"),
              extracted("orvinta.221"), message(kPackages[0].success), extracted("kgx.221"),
              message(kPackages[1].success), extracted("spindrel.107"), message(kPackages[2].success)});
    EXPECT_EQ(difference(t.h.tree.read("bin/veltrane.exe"),
                         carriedOver(t.h.installedImage, Version::v52, t.h.newImage)),
              "");
}

// A failing package leaves its message and the run goes on to the next; the run ends
// with the status of a package not applied.
TEST(MendkitPackages, MissingArchiveSkipsToTheNext) {
    PackageTree t(Version::v521, {true, true, true});
    t.h.tree.remove("kgx.221");
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, kStatusPackageFailed);
    expectTranscript(run, {message(kAlreadyUpdated), extracted("orvinta.221"), message(kPackages[0].success),
                           message("Unable to find patch file: kgx.221\n"), extracted("spindrel.107"),
                           message(kPackages[2].success)});
    EXPECT_TRUE(t.h.tree.exists(kPackages[2].newFile));
}

TEST(MendkitPackages, FailingExtractionSkipsToTheNext) {
    PackageTree t(Version::v521, {true, true, true});
    t.h.tree.placeExtractor("realunzip.exe");
    t.h.tree.placeStandIn("[ \"$2\" = orvinta.221 ] && exit 3\nexec ./realunzip.exe \"$@\"\n");
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, kStatusPackageFailed);
    expectTranscript(
        run, {message(kAlreadyUpdated), message("Unable to apply orvinta.221 patch\n"), extracted("kgx.221"),
              message(kPackages[1].success), extracted("spindrel.107"), message(kPackages[2].success)});
    EXPECT_FALSE(t.h.tree.exists(kPackages[0].newFile));
    EXPECT_TRUE(t.h.tree.exists(kPackages[2].newFile));
}

TEST(MendkitPackages, MissingExtractorReportedForEach) {
    PackageTree t(Version::v521, {true, false, true});
    t.h.tree.remove("unzip.exe");
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, kStatusPackageFailed);
    const std::string missing =
        "The utility 'unzip.exe' must be placed in your Veltrane\nroot directory in order to install this "
        "patch.\n";
    expectTranscript(run, {message(kAlreadyUpdated), message(missing), message(missing)});
}

// An archive cut short: refused before the extractor runs, and the others applied.
TEST(MendkitPackages, CutArchiveFailsTheRunNotTheOthers) {
    PackageTree t(Version::v521, {true, true, true});
    t.h.tree.remove("kgx.221");
    t.h.tree.makeArchive("kgx.221", {{kPackages[1].newFile, executableImage(4096, 221, Version::v52)}});
    const std::string whole = t.h.tree.read("kgx.221");
    ASSERT_GT(whole.size(), 300u);
    t.h.tree.write("kgx.221", whole.substr(0, 300));
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, kStatusPackageFailed);
    expectTranscript(run, {message(kAlreadyUpdated), extracted("orvinta.221"), message(kPackages[0].success),
                           message("Refusing kgx.221: its list of entries cannot be read (no end of central "
                                   "directory)\n"),
                           message("Unable to apply kgx.221 patch\n"), extracted("spindrel.107"),
                           message(kPackages[2].success)});
    EXPECT_TRUE(t.h.tree.exists(kPackages[0].newFile));
    EXPECT_FALSE(t.h.tree.exists(kPackages[1].newFile));
    EXPECT_TRUE(t.h.tree.exists(kPackages[2].newFile));
}

// The extractor is run from the installation root, as "./unzip.exe -o ARCHIVE", with
// its standard output appended to the log while mendkit has the log closed.
TEST(MendkitExtractor, CommandLineAndLogAppending) {
    PackageTree t(Version::v52, {false, true, false});
    t.h.tree.placeExtractor("realunzip.exe");
    t.h.tree.placeStandIn(
        "tail -n 1 mendkit.log\n"
        "echo \"ran $0 with $# arguments: $*\"\n"
        "exec ./realunzip.exe \"$@\" > /dev/null\n");
    const RunResult run = runMendkit(t.h.tree);
    EXPECT_EQ(run.status, 0);
    // Each run begins with the last line the log held when the extractor started:
    // mendkit had written all it logged before closing the log (the banner ends with
    // an empty line).
    expectTranscript(run, {standIn("\nran ./unzip.exe with 2 arguments: -o veltrane.521\n"),
                           message("Veltrane 5.2 patched successfully to 5.2.1\n"),
                           standIn("Veltrane 5.2 patched successfully to 5.2.1\n"
                                   "ran ./unzip.exe with 2 arguments: -o kgx.221\n"),
                           message(kPackages[1].success)});
}

// Runs mendkit with its standard input a pipe that stays open, as a terminal does,
// holding what a user typed ahead. A run that waited on the pipe would be stopped at
// the time limit.
RunResult runWithOpenInput(const InstallTree &tree, const std::string &typed) {
    const std::string pipe = tree.path("terminal");
    if (mkfifo(pipe.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    const int held = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(held, 0) << std::strerror(errno);
    EXPECT_EQ(write(held, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const hostsim::ProcessResult result = hostsim::runProcess(
        "/bin/sh", {"sh", "-c", "exec \"$0\" < terminal", MENDKIT_PROGRAM}, tree.root(), {}, "", kRunTimeLimitSeconds);
    close(held);
    return {result.status, logOf(tree), result.err, result.out};
}

// An extractor that asks before it goes on reads no answer: the package counts as
// not applied, whatever the user had typed, and the run does not wait for one.
class MendkitExtractorQuestion : public ::testing::TestWithParam<std::string> {};

TEST_P(MendkitExtractorQuestion, AnsweredNo) {
    PackageTree t(Version::v521, {false, true, false});
    t.h.tree.placeExtractor("realunzip.exe");
    t.h.tree.placeStandIn(
        "printf 'Continue? (y/n) '\n"
        "read answer\n"
        "echo \"[$answer]\"\n"
        "[ \"$answer\" = y ] || exit 1\n"
        "exec ./realunzip.exe \"$@\"\n");
    const RunResult run = runWithOpenInput(t.h.tree, GetParam());
    EXPECT_EQ(run.status, kStatusPackageFailed);
    expectTranscript(run, {message(kAlreadyUpdated), standIn("Continue? (y/n) []\n"),
                           message("Unable to apply kgx.221 patch\n")});
    EXPECT_FALSE(t.h.tree.exists(kPackages[1].newFile));
}

INSTANTIATE_TEST_SUITE_P(Typed, MendkitExtractorQuestion, ::testing::Values("y\n", ""),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return info.param.empty() ? "Nothing" : "Yes";
                         });

}  // namespace
}  // namespace mendkit_test
