// mendkit in an installation a careless or hostile hand has prepared: links, pipes
// and devices where files should be, archives that would write outside the
// installation. Each run loses no file, writes nothing outside and does not hang
// (every run is bounded, see runMendkit).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "installer/tests/host_tree.h"
#include "installer/tests/install_tree.h"
#include "installer/tests/outside.h"
#include "installer/tests/transcript.h"

namespace mendkit_test {
namespace {

namespace fs = std::filesystem;

const std::string kNotRegular = "bin/veltrane.exe is not a regular file\n";
const std::string kAlreadyUpdated = "Veltrane has already been updated to version 5.2.1\n";
const std::string kKgxPatched = "KGX 2.2 patched successfully to 2.2.1\n";

// A null device node in the tree (never one in /dev); false when this system does
// not let the test make one.
bool makeNullDevice(const std::string &path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

// Replaces every occurrence of from in the file by to, of the same length: the way to
// give an archive entry a name that zip itself would not store.
void renameEntry(const InstallTree &tree, const std::string &archive, const std::string &from, const std::string &to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = tree.read(archive);
    std::size_t replaced = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++replaced;
    }
    ASSERT_EQ(replaced, 2u) << "the local header and the central directory";
    tree.remove(archive);
    tree.write(archive, bytes);
}

// What stands in the place of bin/veltrane.exe before the run.
struct ExecutableCase {
    const char *name;
    // Puts it there; false when the system does not allow it (the case is skipped).
    std::function<bool(HostTree &, const Outside &)> plant;
    std::function<void(const HostTree &)> check;
};

void PrintTo(const ExecutableCase &c, std::ostream *os) { *os << c.name; }

const ExecutableCase kExecutableCases[] = {
    {"PipeNobodyWrites",
     [](HostTree &h, const Outside &) {
         h.tree.remove("bin/veltrane.exe");
         return mkfifo(h.tree.path("bin/veltrane.exe").c_str(), 0600) == 0;
     },
     [](const HostTree &h) { EXPECT_TRUE(fs::is_fifo(h.tree.path("bin/veltrane.exe"))); }},
    {"LinkToAFileOutside",
     [](HostTree &h, const Outside &o) {
         h.tree.remove("bin/veltrane.exe");
         fs::create_symlink(o.dir / "veltrane.exe", h.tree.path("bin/veltrane.exe"));
         return true;
     },
     [](const HostTree &h) { EXPECT_TRUE(fs::is_symlink(h.tree.path("bin/veltrane.exe"))); }},
    {"LinkToAFileInside",
     [](HostTree &h, const Outside &) {
         fs::rename(h.tree.path("bin/veltrane.exe"), h.tree.path("bin/real.exe"));
         fs::create_symlink("real.exe", h.tree.path("bin/veltrane.exe"));
         return true;
     },
     [](const HostTree &h) {
         EXPECT_TRUE(fs::is_symlink(h.tree.path("bin/veltrane.exe")));
         EXPECT_EQ(difference(h.tree.read("bin/real.exe"), h.installedImage), "");
     }},
    {"DeviceNode",
     [](HostTree &h, const Outside &) {
         h.tree.remove("bin/veltrane.exe");
         return makeNullDevice(h.tree.path("bin/veltrane.exe"));
     },
     [](const HostTree &h) { EXPECT_TRUE(fs::is_character_file(h.tree.path("bin/veltrane.exe"))); }},
    {"Folder",
     [](HostTree &h, const Outside &) {
         h.tree.remove("bin/veltrane.exe");
         h.tree.makeDirectory("bin/veltrane.exe");
         return true;
     },
     [](const HostTree &h) { EXPECT_TRUE(h.tree.isDirectory("bin/veltrane.exe")); }},
};

class MendkitExecutableNotARegularFile : public ::testing::TestWithParam<ExecutableCase> {};

// Refused with the error code of an executable that cannot be opened; nothing is
// changed, not even the packages are updated.
TEST_P(MendkitExecutableNotARegularFile, RefusedAndLeftAsItIs) {
    const ExecutableCase &c = GetParam();
    HostTree h(Version::v52);
    Outside outside;
    h.tree.write("toolbox/kgx/Contents.vt", "KGX 2.2\n");
    h.tree.makeArchive("kgx.221", {{"toolbox/kgx/k221.txt", "2.2.1\n"}});
    if (!c.plant(h, outside)) GTEST_SKIP() << "this system does not allow it: " << std::strerror(errno);
    const RunResult run = runMendkit(h.tree);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {message(kNotRegular), errorLine(1)});
    c.check(h);
    EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
    EXPECT_FALSE(h.tree.exists(kNewHelpPath));
    EXPECT_FALSE(h.tree.exists("toolbox/kgx/k221.txt"));
    outside.expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitExecutableNotARegularFile, ::testing::ValuesIn(kExecutableCases),
                         [](const ::testing::TestParamInfo<ExecutableCase> &info) { return info.param.name; });

// A "veltrane.521" that would write outside the installation, or plant a link for a
// later archive to write through.
struct ArchiveCase {
    const char *name;
    std::function<void(HostTree &, const Outside &)> make;
    std::string refused;  // the refusal line
};

void PrintTo(const ArchiveCase &c, std::ostream *os) { *os << c.name; }

std::string refusedLine(const std::string &entry, const std::string &reason) {
    return "Refusing veltrane.521: its entry '" + entry + "' " + reason + "\n";
}

const ArchiveCase kArchiveCases[] = {
    {"LinkAtTheExecutable",
     [](HostTree &h, const Outside &o) {
         h.tree.remove("veltrane.521");
         h.tree.makeArchive("veltrane.521", {{kNewHelpPath, "new\n"}},
                            {{"bin/veltrane.exe", (o.dir / "veltrane.exe").string()}});
     },
     refusedLine("bin/veltrane.exe", "is a symbolic link")},
    {"LinkToAFolderOutside",
     [](HostTree &h, const Outside &o) {
         h.tree.remove("veltrane.521");
         h.tree.makeArchive("veltrane.521", {{"bin/veltrane.exe", h.newImage}, {kNewHelpPath, "new\n"}},
                            {{"toolbox/shared", o.dir.string()}});
     },
     refusedLine("toolbox/shared", "is a symbolic link")},
    {"AbsolutePath",
     [](HostTree &h, const Outside &o) {
         const std::string target = (o.dir / "planted.txt").string();
         std::string stored = "_" + target.substr(1);
         h.replaceArchive({{"bin/veltrane.exe", h.newImage}, {stored, "planted\n"}});
         renameEntry(h.tree, "veltrane.521", stored, target);
     },
     ""},
    {"PathUpward",
     [](HostTree &h, const Outside &) {
         h.replaceArchive({{"bin/veltrane.exe", h.newImage}, {"help/__/__/escaped.txt", "planted\n"}});
         renameEntry(h.tree, "veltrane.521", "help/__/__/escaped.txt", "help/../../escaped.txt");
     },
     refusedLine("help/../../escaped.txt", "has a \"..\" component")},
    {"PathUpwardWithBackslashes",
     [](HostTree &h, const Outside &) {
         h.replaceArchive({{"bin/veltrane.exe", h.newImage}, {"help/__/__/escaped.txt", "planted\n"}});
         renameEntry(h.tree, "veltrane.521", "help/__/__/escaped.txt", "help\\..\\..\\escaped.txt");
     },
     refusedLine("help\\..\\..\\escaped.txt", "has a \"..\" component")},
};

class MendkitArchiveRefused : public ::testing::TestWithParam<ArchiveCase> {};

// Nothing is extracted from a refused archive; the installed executable is put back
// as for any other failure of the update.
TEST_P(MendkitArchiveRefused, NothingExtractedAndTheExecutableBack) {
    const ArchiveCase &c = GetParam();
    HostTree h(Version::v52);
    Outside outside;
    c.make(h, outside);
    const RunResult run = runMendkit(h.tree);
    const std::string refused =
        c.refused.empty() ? refusedLine((outside.dir / "planted.txt").string(), "is an absolute path") : c.refused;
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {message(refused), message("Unable to apply veltrane.521 patch\n"), errorLine(10)});
    EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
    EXPECT_FALSE(h.tree.exists(kNewHelpPath));
    EXPECT_FALSE(h.tree.exists("toolbox"));
    EXPECT_FALSE(fs::exists(fs::path(h.tree.root()).parent_path() / "escaped.txt"));
    outside.expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitArchiveRefused, ::testing::ValuesIn(kArchiveCases),
                         [](const ::testing::TestParamInfo<ArchiveCase> &info) { return info.param.name; });

// One package's archive plants a link to a folder outside; the next one would write
// through it. The first is refused, so the second writes inside the installation.
TEST(MendkitPackagesHostile, ALinkPlantedForALaterArchiveIsRefused) {
    HostTree h(Version::v521);
    Outside outside;
    h.tree.write("toolbox/orvinta/orvinta/Contents.vt", "Orvinta 2.2\n");
    h.tree.write("toolbox/kgx/Contents.vt", "KGX 2.2\n");
    h.tree.makeArchive("orvinta.221", {{"toolbox/orvinta/orvinta/o221.txt", "2.2.1\n"}},
                       {{"toolbox/kgx/shared", outside.dir.string()}});
    h.tree.makeArchive("kgx.221", {{"toolbox/kgx/shared/planted.txt", "planted\n"}});
    const RunResult run = runMendkit(h.tree);
    EXPECT_EQ(run.status, kStatusPackageFailed);
    expectTranscript(run, {message(kAlreadyUpdated),
                           message("Refusing orvinta.221: its entry 'toolbox/kgx/shared' is a symbolic link\n"),
                           message("Unable to apply orvinta.221 patch\n"), extracted("kgx.221"),
                           message(kKgxPatched)});
    EXPECT_FALSE(h.tree.exists("toolbox/orvinta/orvinta/o221.txt"));
    EXPECT_TRUE(h.tree.isDirectory("toolbox/kgx/shared"));
    EXPECT_EQ(h.tree.read("toolbox/kgx/shared/planted.txt"), "planted\n");
    outside.expectUntouched();
}

// An extractor that leaves a link under the executable's name: the regions are not
// written through it, and the installed executable is put back.
TEST(MendkitPatchedExecutable, ALinkIsNotWrittenThrough) {
    HostTree h(Version::v52);
    Outside outside;
    h.tree.placeStandIn("ln -s '" + (outside.dir / "veltrane.exe").string() + "' bin/veltrane.exe\n");
    const RunResult run = runMendkit(h.tree);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {standIn(""), message("Unable to open patched executable\n"), errorLine(10)});
    EXPECT_FALSE(fs::is_symlink(h.tree.path("bin/veltrane.exe")));
    EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
    outside.expectUntouched();
}

// Pipes where mendkit reads or writes other files: none is waited on.
TEST(MendkitPipes, NoneIsWaitedOn) {
    {
        SCOPED_TRACE("the archive");
        HostTree h(Version::v52);
        h.tree.remove("veltrane.521");
        ASSERT_EQ(mkfifo(h.tree.path("veltrane.521").c_str(), 0600), 0);
        const RunResult run = runMendkit(h.tree);
        EXPECT_EQ(run.status, 1);
        expectTranscript(run, {message("Unable to find patch file: veltrane.521\n"), errorLine(10)});
        EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    }
    {
        SCOPED_TRACE("a package's version file");
        HostTree h(Version::v521);
        h.tree.makeDirectory("toolbox/kgx");
        ASSERT_EQ(mkfifo(h.tree.path("toolbox/kgx/Contents.vt").c_str(), 0600), 0);
        h.tree.makeArchive("kgx.221", {{"toolbox/kgx/k221.txt", "2.2.1\n"}});
        const RunResult run = runMendkit(h.tree);
        EXPECT_EQ(run.status, 0);
        expectTranscript(run, {message(kAlreadyUpdated)});
        EXPECT_FALSE(h.tree.exists("toolbox/kgx/k221.txt"));
    }
    {
        SCOPED_TRACE("the log");
        HostTree h(Version::v52);
        h.tree.remove("mendkit.log");
        ASSERT_EQ(mkfifo(h.tree.path("mendkit.log").c_str(), 0600), 0);
        const RunResult run = runMendkit(h.tree);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Unable to open log file\n\nmendkit: Error 99\n");
        EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    }
}

}  // namespace
}  // namespace mendkit_test
