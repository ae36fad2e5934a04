// The host update: the regions carried over into the new executable, and for every
// failure the exit code, the messages and the installed executable back as it was.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "installer/tests/host_tree.h"
#include "installer/tests/install_tree.h"
#include "installer/tests/transcript.h"

namespace mendkit_test {
namespace {

const std::string kPatched52 = "Veltrane 5.2 patched successfully to 5.2.1\n";
const std::string kRepatched521 = "Veltrane 5.2.1 repatched successfully to 5.2.1\n";
const std::string kNoBackup = "Unable to backup existing version of Veltrane\n";
const std::string kBackupKept = "Unable to remove backup version\n";
const std::string kExplodedWrongly = "The patch failed to explode correctly\n";
const std::string kUpdateFailed = "Unable to update patched executable\n";

enum class Outcome {
    updated,          // the new executable with the regions carried over, no backup left
    untouched,        // the installed executable as it was; the extractor wrote nothing
    restoredOverNew,  // the installed executable back; other extracted files stay
    custom,           // checked by the case's own check
};

struct HostCase {
    const char *name;
    Version installed = Version::v52;
    std::vector<std::string> args = {};
    std::function<void(HostTree &)> arrange = nullptr;
    std::string fault = "";
    int status = 0;
    std::vector<Step> steps = {};
    Outcome outcome = Outcome::updated;
    std::function<void(const HostTree &)> check = nullptr;
};

// Test names and failure reports show the case by its name.
void PrintTo(const HostCase &c, std::ostream *os) { *os << c.name; }

void expectInstalledBack(const HostTree &h) {
    EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
}

void expectOutcome(const HostCase &c, const HostTree &h) {
    switch (c.outcome) {
    case Outcome::updated:
        EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"),
                             carriedOver(h.installedImage, c.installed, h.newImage)),
                  "");
        EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
        EXPECT_TRUE(h.tree.exists(kNewHelpPath));
        break;
    case Outcome::untouched:
        expectInstalledBack(h);
        EXPECT_FALSE(h.tree.exists(kNewHelpPath));
        break;
    case Outcome::restoredOverNew:
        expectInstalledBack(h);
        EXPECT_TRUE(h.tree.exists(kNewHelpPath));
        break;
    case Outcome::custom:
        c.check(h);
        break;
    }
}

void breakArchive(HostTree &h) { h.tree.write("veltrane.521", "this is not an archive\n"); }

// Gives bin/_veltrane_.exe to a folder with a file in it, which the backup rename
// cannot replace and the removal of the backup cannot remove.
void blockBackup(HostTree &h) { h.tree.write("bin/_veltrane_.exe/keep.txt", "not mendkit's\n"); }

void expectBlockerKept(const HostTree &h) {
    EXPECT_EQ(h.tree.read("bin/_veltrane_.exe/keep.txt"), "not mendkit's\n");
}

void expectUntouchedBesideBlocker(const HostTree &h) {
    EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    expectBlockerKept(h);
    EXPECT_FALSE(h.tree.exists(kNewHelpPath));
}

// The line after kNoBackup: why the executable could not be renamed.
std::string noBackupBecause(const std::string &reason) {
    return "bin/veltrane.exe cannot be renamed to bin/_veltrane_.exe: " + reason + "\n";
}

// A file left under the backup's name, by an earlier run or by hand.
void leaveStaleBackup(HostTree &h) { h.tree.write("bin/_veltrane_.exe", "left by an earlier run\n"); }

const HostCase kHostCases[] = {
    // The two update branches.
    {.name = "From52", .steps = {extracted("veltrane.521"), message(kPatched52)}},
    {.name = "From52ForceChangesNothing",
     .args = {"-f"},
     .steps = {extracted("veltrane.521"), message(kPatched52)}},
    {.name = "Forced521",
     .installed = Version::v521,
     .args = {"-f"},
     .steps = {extracted("veltrane.521"), message(kRepatched521)}},

    // Reading the regions of the installed executable.
    {.name = "CurrentDoesNotOpen",
     .fault = "open bin/veltrane.exe 2",
     .status = 1,
     .steps = {message("Unable to open current version of veltrane.exe\n"), errorLine(1)},
     .outcome = Outcome::untouched},
    {.name = "SeekToRegion1Fails",
     .fault = "seek bin/veltrane.exe 2",
     .status = 1,
     .steps = {message("Unable to access current version of veltrane.exe\n"), errorLine(2)},
     .outcome = Outcome::untouched},
    {.name = "SeekToRegion4Fails",
     .installed = Version::v521,
     .args = {"-f"},
     .fault = "seek bin/veltrane.exe 5",
     .status = 1,
     .steps = {message("Unable to access current version of veltrane.exe\n"), errorLine(2)},
     .outcome = Outcome::untouched},
    {.name = "Region1ReadsShort",
     .fault = "read bin/veltrane.exe 1",
     .status = 1,
     .steps = {message("Unable to read from current version of veltrane.exe\n"), errorLine(3)},
     .outcome = Outcome::untouched},
    {.name = "Region4ReadsShort",
     .fault = "read bin/veltrane.exe 4",
     .status = 1,
     .steps = {message("Unable to read from current version of veltrane.exe\n"), errorLine(3)},
     .outcome = Outcome::untouched},

    // Unpacking "veltrane.521": every failure puts the backup back.
    {.name = "ArchiveMissing",
     .arrange = [](HostTree &h) { h.tree.remove("veltrane.521"); },
     .status = 1,
     .steps = {message("Unable to find patch file: veltrane.521\n"), errorLine(10)},
     .outcome = Outcome::untouched},
    {.name = "ExtractorMissing",
     .arrange = [](HostTree &h) { h.tree.remove("unzip.exe"); },
     .status = 1,
     .steps = {message("The utility 'unzip.exe' must be placed in your Veltrane\n"
                       "root directory in order to install this patch.\n"),
               errorLine(10)},
     .outcome = Outcome::untouched},
    {.name = "ExtractorFails",
     .arrange = [](HostTree &h) { h.tree.placeStandIn("echo 'partial listing'\nexit 2\n"); },
     .status = 1,
     .steps = {standIn("partial listing\n"), message("Unable to apply veltrane.521 patch\n"), errorLine(10)},
     .outcome = Outcome::untouched},
    // An archive whose list of entries cannot be read is not given to the extractor.
    {.name = "ArchiveCorrupt",
     .arrange = breakArchive,
     .status = 1,
     .steps = {message("Refusing veltrane.521: its list of entries cannot be read (no end of central "
                       "directory)\n"),
               message("Unable to apply veltrane.521 patch\n"), errorLine(10)},
     .outcome = Outcome::untouched},

    // The extracted executable.
    {.name = "ArchiveWithoutExecutable",
     .arrange =
         [](HostTree &h) {
             h.replaceArchive({{kNewHelpPath, "help only\n"}});
         },
     .status = 1,
     .steps = {extracted("veltrane.521"), message("Unable to open patched executable\n"), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "ExtractedOneByteShort",
     .arrange =
         [](HostTree &h) {
             h.replaceArchive(
                 {{"bin/veltrane.exe", h.newImage.substr(0, kSize521 - 1)}, {kNewHelpPath, "new\n"}});
         },
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kExplodedWrongly), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "Extracted52SizedExecutable",
     .arrange =
         [](HostTree &h) {
             h.replaceArchive({{"bin/veltrane.exe", h.newImage.substr(0, kSize52)}, {kNewHelpPath, "new\n"}});
         },
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kExplodedWrongly), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "StandInWritesWrongSize",
     .arrange = [](HostTree &h) { h.tree.placeStandIn("printf 'short' > bin/veltrane.exe\n"); },
     .status = 1,
     .steps = {standIn(""), message(kExplodedWrongly), errorLine(10)},
     .outcome = Outcome::untouched},
    {.name = "PatchedDoesNotOpen",
     .fault = "open bin/veltrane.exe 3",
     .status = 1,
     .steps = {extracted("veltrane.521"), message("Unable to open patched executable\n"), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "SeekToPatchedEndFails",
     .fault = "seek bin/veltrane.exe 6",
     .status = 1,
     .steps = {extracted("veltrane.521"), message("Unable to access patched executable\n"), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "PatchedSizeCannotBeTold",
     .fault = "tell bin/veltrane.exe 2",
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kExplodedWrongly), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "SeekToPatchedRegion2Fails",
     .fault = "seek bin/veltrane.exe 8",
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kExplodedWrongly), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "Region3WritesShort",
     .fault = "write bin/veltrane.exe 3",
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kUpdateFailed), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    {.name = "PatchedCloseFails",
     .fault = "close bin/veltrane.exe 3",
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kUpdateFailed), errorLine(10)},
     .outcome = Outcome::restoredOverNew},

    // The backup and its removal.
    {.name = "BackupRemovalFails",
     .fault = "remove bin/_veltrane_.exe 1",
     .steps = {extracted("veltrane.521"), message(kBackupKept), message(kPatched52)},
     .outcome = Outcome::custom,
     .check =
         [](const HostTree &h) {
             EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"),
                                  carriedOver(h.installedImage, Version::v52, h.newImage)),
                       "");
             EXPECT_EQ(difference(h.tree.read("bin/_veltrane_.exe"), h.installedImage), "");
         }},
    // A file left under the backup's name gives way to the executable being updated:
    // the update succeeds without a backup left over, and a failure puts the executable
    // back.
    {.name = "StaleBackupReplacedUpdateSucceeds",
     .arrange = leaveStaleBackup,
     .steps = {extracted("veltrane.521"), message(kPatched52)}},
    {.name = "StaleBackupReplacedExplodedWrongly",
     .arrange =
         [](HostTree &h) {
             leaveStaleBackup(h);
             h.replaceArchive(
                 {{"bin/veltrane.exe", h.newImage.substr(0, kSize521 - 1)}, {kNewHelpPath, "new\n"}});
         },
     .status = 1,
     .steps = {extracted("veltrane.521"), message(kExplodedWrongly), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    // A backup that cannot be made stops the update before anything is extracted: the
    // installation stays as it was, whatever the archive holds.
    {.name = "BackupFails",
     .fault = "rename bin/veltrane.exe 1",
     .status = 1,
     .steps = {message(kNoBackup), message(noBackupBecause("Permission denied")), errorLine(4)},
     .outcome = Outcome::untouched},
    {.name = "BackupBlockedByEmptyFolder",
     .arrange = [](HostTree &h) { h.tree.makeDirectory("bin/_veltrane_.exe"); },
     .status = 1,
     .steps = {message(kNoBackup), message(noBackupBecause("Is a directory")), errorLine(4)},
     .outcome = Outcome::custom,
     .check =
         [](const HostTree &h) {
             EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
             EXPECT_TRUE(h.tree.isDirectory("bin/_veltrane_.exe"));
             EXPECT_FALSE(h.tree.exists(kNewHelpPath));
         }},
    {.name = "BackupBlocked",
     .arrange = blockBackup,
     .status = 1,
     .steps = {message(kNoBackup), message(noBackupBecause("Is a directory")), errorLine(4)},
     .outcome = Outcome::custom,
     .check = expectUntouchedBesideBlocker},
    {.name = "BackupFailsArchiveMissing",
     .arrange = [](HostTree &h) { h.tree.remove("veltrane.521"); },
     .fault = "rename bin/veltrane.exe 1",
     .status = 1,
     .steps = {message(kNoBackup), message(noBackupBecause("Permission denied")), errorLine(4)},
     .outcome = Outcome::untouched},
    {.name = "BackupBlockedExtractorWouldFail",
     .arrange =
         [](HostTree &h) {
             blockBackup(h);
             h.tree.placeStandIn("echo ran\nexit 1\n");
         },
     .status = 1,
     .steps = {message(kNoBackup), message(noBackupBecause("Is a directory")), errorLine(4)},
     .outcome = Outcome::custom,
     .check = expectUntouchedBesideBlocker},
    // The executable in the archive is of the wrong size: with no backup to put back,
    // extracting it would have lost the installed one.
    {.name = "BackupBlockedArchiveWithWrongSize",
     .arrange =
         [](HostTree &h) {
             h.tree.write("bin/_veltrane_.exe/x/keep.txt", "not mendkit's\n");
             h.replaceArchive({{"bin/veltrane.exe", std::string(1000, 'n')}, {kNewHelpPath, "new\n"}});
         },
     .status = 1,
     .steps = {message(kNoBackup), message(noBackupBecause("Is a directory")), errorLine(4)},
     .outcome = Outcome::custom,
     .check =
         [](const HostTree &h) {
             EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
             EXPECT_EQ(h.tree.read("bin/_veltrane_.exe/x/keep.txt"), "not mendkit's\n");
             EXPECT_FALSE(h.tree.exists(kNewHelpPath));
         }},
    // An empty folder where the executable should be is removed to put the backup back.
    {.name = "RestoreOverEmptyFolder",
     .arrange = [](HostTree &h) { h.replaceArchive({{"bin/veltrane.exe/", ""}, {kNewHelpPath, "new\n"}}); },
     .status = 1,
     .steps = {extracted("veltrane.521"), message("Unable to open patched executable\n"), errorLine(10)},
     .outcome = Outcome::restoredOverNew},
    // A restore that cannot put the backup back leaves it under its own name; the
    // error line alone reports it, as for every restore.
    {.name = "RestoreBlocked",
     .arrange =
         [](HostTree &h) {
             h.replaceArchive({{"bin/veltrane.exe/", ""}, {"bin/veltrane.exe/piece", "x\n"}});
         },
     .status = 1,
     .steps = {extracted("veltrane.521"), message("Unable to open patched executable\n"), errorLine(10)},
     .outcome = Outcome::custom,
     .check =
         [](const HostTree &h) {
             EXPECT_EQ(difference(h.tree.read("bin/_veltrane_.exe"), h.installedImage), "");
             EXPECT_TRUE(h.tree.isDirectory("bin/veltrane.exe"));
         }},
};

class MendkitHostUpdate : public ::testing::TestWithParam<HostCase> {};

TEST_P(MendkitHostUpdate, ExitStatusMessagesAndFiles) {
    const HostCase &c = GetParam();
    HostTree h(c.installed);
    if (c.arrange) c.arrange(h);
    const RunResult run = runMendkit(h.tree, c.args, c.fault);
    EXPECT_EQ(run.status, c.status);
    expectTranscript(run, c.steps);
    expectOutcome(c, h);
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitHostUpdate, ::testing::ValuesIn(kHostCases),
                         [](const ::testing::TestParamInfo<HostCase> &info) { return info.param.name; });

// While the extractor runs the log is closed; when it cannot be opened again, every
// later message still reaches standard error, and an error exit still ends properly.
// The stand-in extracts for real, then puts a folder where the log was.
class MendkitLogNotReopened : public ::testing::TestWithParam<bool> {};

TEST_P(MendkitLogNotReopened, LaterMessagesGoToStandardErrorOnly) {
    const bool extractionFails = GetParam();
    HostTree h(Version::v52);
    h.tree.placeExtractor("realunzip.exe");
    h.tree.placeStandIn(
        std::string("./realunzip.exe \"$@\"\nmv mendkit.log mendkit.old\nmkdir mendkit.log\n") +
        (extractionFails ? "exit 1\n" : "exit 0\n"));
    const RunResult run = runMendkit(h.tree);

    const std::vector<Step> after =
        extractionFails ? std::vector<Step>{message("Unable to apply veltrane.521 patch\n"), errorLine(10)}
                        : std::vector<Step>{message(kPatched52)};
    EXPECT_EQ(run.status, extractionFails ? 1 : 0);
    EXPECT_TRUE(matchesAfterBanner(run.err, stderrPattern(after))) << run.err;
    const std::string old = h.tree.read("mendkit.old");
    ASSERT_EQ(old.compare(0, std::string(kEarlierLog).size(), kEarlierLog), 0) << old;
    EXPECT_TRUE(matchesAfterBanner(old.substr(std::string(kEarlierLog).size()),
                                   logPattern({extracted("veltrane.521")})))
        << old;
    if (extractionFails) {
        expectInstalledBack(h);
    } else {
        EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"),
                             carriedOver(h.installedImage, Version::v52, h.newImage)),
                  "");
    }
}

INSTANTIATE_TEST_SUITE_P(Extraction, MendkitLogNotReopened, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Fails" : "Succeeds";
                         });

}  // namespace
}  // namespace mendkit_test
