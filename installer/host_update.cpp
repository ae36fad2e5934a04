// The update keeps the installed executable recoverable at every step: it is renamed
// to the backup name before the extractor writes the new one, and on any failure the
// backup is renamed back. When no backup can be made the update stops before anything
// is extracted: without a backup, a failing update would lose the executable.
#include "installer/host_update.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "installer/archive.h"
#include "installer/file_io.h"
#include "installer/log.h"

namespace mendkit {

namespace {

using Region = std::array<unsigned char, kLongestRegion>;

// Puts the backup back under the executable's name and ends the run with code 10.
// The rename alone replaces whatever the extractor left there (a link is replaced,
// not followed); the removal is only for a target the rename cannot replace (an
// empty folder). Neither step can lose the backup: a backup that cannot be put back
// stays under its own name. The outcome is not reported beyond the error line, which
// tells the user the update did not happen.
[[noreturn]] void restore() {
    if (io::renameFile(kBackupPath, kExecutablePath) != 0) {
        io::removeFile(kExecutablePath);
        io::renameFile(kBackupPath, kExecutablePath);
    }
    exitWithError(kErrorRestored);
}

[[noreturn]] void closeAndRestore(std::FILE *patched) {
    io::closeFile(patched);
    restore();
}

void readRegions(const RegionOffsets &installed, std::array<Region, kRegionCount> &saved) {
    std::FILE *current = io::openFile(kExecutablePath, "rb");
    if (current == nullptr) {
        logMessage("Unable to open current version of veltrane.exe\n");
        exitWithError(kErrorOpenCurrent);
    }
    for (std::size_t r = 0; r < kRegionCount; ++r) {
        if (io::seekFile(current, installed[r], SEEK_SET) != 0) {
            io::closeFile(current);
            logMessage("Unable to access current version of veltrane.exe\n");
            exitWithError(kErrorSeekCurrent);
        }
        if (io::readFile(saved[r].data(), kRegionLengths[r], current) != kRegionLengths[r]) {
            io::closeFile(current);
            logMessage("Unable to read from current version of veltrane.exe\n");
            exitWithError(kErrorReadCurrent);
        }
    }
    io::closeFile(current);
}

// Writes the saved regions into the extracted executable; any failure restores. Only
// a regular file under the executable's name is opened: through a link the regions
// would be written into a file outside the installation.
void writeRegions(const std::array<Region, kRegionCount> &saved) {
    static constexpr const char *kExplodedWrongly = "The patch failed to explode correctly\n";
    static constexpr const char *kUpdateFailed = "Unable to update patched executable\n";

    std::FILE *patched =
        io::fileKind(kExecutablePath) == io::FileKind::regular ? io::openFile(kExecutablePath, "r+b") : nullptr;
    if (patched == nullptr) {
        logMessage("Unable to open patched executable\n");
        restore();
    }
    if (io::seekFile(patched, 0, SEEK_END) != 0) {
        logMessage("Unable to access patched executable\n");
        closeAndRestore(patched);
    }
    // A position that cannot be told is not the size of a good 5.2.1 executable.
    if (io::tellFile(patched) != kHostSize521) {
        logMessage("%s", kExplodedWrongly);
        closeAndRestore(patched);
    }
    for (std::size_t r = 0; r < kRegionCount; ++r) {
        if (io::seekFile(patched, kRegionOffsets521[r], SEEK_SET) != 0) {
            logMessage("%s", kExplodedWrongly);
            closeAndRestore(patched);
        }
        if (io::writeFile(saved[r].data(), kRegionLengths[r], patched) != kRegionLengths[r]) {
            logMessage("%s", kUpdateFailed);
            closeAndRestore(patched);
        }
    }
    if (io::closeFile(patched) != 0) {
        logMessage("%s", kUpdateFailed);
        restore();
    }
}

}  // namespace

void updateHostExecutable(const RegionOffsets &installed) {
    std::array<Region, kRegionCount> saved{};
    readRegions(installed, saved);

    // A file left under the backup's name by an earlier run gives way to the
    // executable that has just passed the size check.
    if (io::renameFile(kExecutablePath, kBackupPath) != 0) {
        const int error = errno;
        logMessage("Unable to backup existing version of Veltrane\n");
        logMessage("%s cannot be renamed to %s: %s\n", kExecutablePath, kBackupPath, std::strerror(error));
        exitWithError(kErrorNoBackup);
    }

    if (explodeArchive(kHostArchive) != kExploded) restore();

    writeRegions(saved);

    // The backup goes once the update is in place.
    if (io::removeFile(kBackupPath) != 0) logMessage("Unable to remove backup version\n");
}

}  // namespace mendkit
