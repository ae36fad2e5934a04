// The update keeps the installed executable recoverable at every step: it is renamed
// to the backup name before the extractor writes the new one, and on any failure the
// backup is renamed back. When no backup could be made, nothing is deleted: the file
// under the executable's name is the only copy left, whichever version it is.
#include "installer/host_update.h"

#include <array>
#include <cstdio>

#include "installer/archive.h"
#include "installer/file_io.h"
#include "installer/log.h"

namespace mendkit {

namespace {

constexpr int kCodeOpenCurrent = 1;
constexpr int kCodeSeekCurrent = 2;
constexpr int kCodeReadCurrent = 3;
constexpr int kCodeRestored = 10;

using Region = std::array<unsigned char, kLongestRegion>;

// Puts the backup back under the executable's name and ends the run with code 10.
// The rename alone replaces whatever the extractor left there; the removal is only
// for a target the rename cannot replace (an empty folder). Neither step can lose the
// backup: a backup that cannot be put back stays under its own name. The outcome is
// not reported beyond the error line, which tells the user the update did not happen.
// Without a backup nothing is removed: the executable's name holds the only copy.
[[noreturn]] void restore(bool backupMade) {
    if (backupMade && io::renameFile(kBackupPath, kExecutablePath) != 0) {
        io::removeFile(kExecutablePath);
        io::renameFile(kBackupPath, kExecutablePath);
    }
    exitWithError(kCodeRestored);
}

[[noreturn]] void closeAndRestore(std::FILE *patched, bool backupMade) {
    io::closeFile(patched);
    restore(backupMade);
}

void readRegions(const RegionOffsets &installed, std::array<Region, kRegionCount> &saved) {
    std::FILE *current = io::openFile(kExecutablePath, "rb");
    if (current == nullptr) {
        logMessage("Unable to open current version of veltrane.exe\n");
        exitWithError(kCodeOpenCurrent);
    }
    for (std::size_t r = 0; r < kRegionCount; ++r) {
        if (io::seekFile(current, installed[r], SEEK_SET) != 0) {
            io::closeFile(current);
            logMessage("Unable to access current version of veltrane.exe\n");
            exitWithError(kCodeSeekCurrent);
        }
        if (io::readFile(saved[r].data(), kRegionLengths[r], current) != kRegionLengths[r]) {
            io::closeFile(current);
            logMessage("Unable to read from current version of veltrane.exe\n");
            exitWithError(kCodeReadCurrent);
        }
    }
    io::closeFile(current);
}

// Writes the saved regions into the extracted executable; any failure restores.
void writeRegions(const std::array<Region, kRegionCount> &saved, bool backupMade) {
    static constexpr const char *kExplodedWrongly = "The patch failed to explode correctly\n";
    static constexpr const char *kUpdateFailed = "Unable to update patched executable\n";

    std::FILE *patched = io::openFile(kExecutablePath, "r+b");
    if (patched == nullptr) {
        logMessage("Unable to open patched executable\n");
        restore(backupMade);
    }
    if (io::seekFile(patched, 0, SEEK_END) != 0) {
        logMessage("Unable to access patched executable\n");
        closeAndRestore(patched, backupMade);
    }
    // A position that cannot be told is not the size of a good 5.2.1 executable.
    if (io::tellFile(patched) != kHostSize521) {
        logMessage("%s", kExplodedWrongly);
        closeAndRestore(patched, backupMade);
    }
    for (std::size_t r = 0; r < kRegionCount; ++r) {
        if (io::seekFile(patched, kRegionOffsets521[r], SEEK_SET) != 0) {
            logMessage("%s", kExplodedWrongly);
            closeAndRestore(patched, backupMade);
        }
        if (io::writeFile(saved[r].data(), kRegionLengths[r], patched) != kRegionLengths[r]) {
            logMessage("%s", kUpdateFailed);
            closeAndRestore(patched, backupMade);
        }
    }
    if (io::closeFile(patched) != 0) {
        logMessage("%s", kUpdateFailed);
        restore(backupMade);
    }
}

}  // namespace

void updateHostExecutable(const RegionOffsets &installed) {
    std::array<Region, kRegionCount> saved{};
    readRegions(installed, saved);

    // A file left under the backup's name by an earlier run gives way to the
    // executable that has just passed the size check.
    const bool backupMade = io::renameFile(kExecutablePath, kBackupPath) == 0;
    if (!backupMade) logMessage("Unable to backup existing version of Veltrane\n");

    if (explodeArchive(kHostArchive) != kExploded) restore(backupMade);

    writeRegions(saved, backupMade);

    // The backup goes once the update is in place. Without one the name is still
    // cleared, as far as a removal can (a folder with contents stays and is reported).
    if (io::removeFile(kBackupPath) != 0) logMessage("Unable to remove backup version\n");
}

}  // namespace mendkit
