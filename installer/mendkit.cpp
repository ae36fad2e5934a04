// The main flow of the update installer. The host is updated first, and only when its
// executable has the size of 5.2 (or of 5.2.1 when forced); then each installed
// package is unpacked from its archive, whatever became of the host.
#include "installer/mendkit.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "installer/archive.h"
#include "installer/file_io.h"
#include "installer/host_update.h"
#include "installer/installation.h"
#include "installer/log.h"

namespace mendkit {

namespace {

constexpr const char *kForceOption = "-f";

struct Package {
    const char *versionFile;  // present when the package is installed
    const char *archive;
    const char *successMessage;
};

constexpr Package kPackages[] = {
    {"toolbox/orvinta/orvinta/Contents.vt", "orvinta.221", "Orvinta 2.2 patched successfully to 2.2.1\n"},
    {"toolbox/kgx/Contents.vt", "kgx.221", "KGX 2.2 patched successfully to 2.2.1\n"},
    {"toolbox/spindrel/spindrel/Contents.vt", "spindrel.107",
     "Spindrel 1.0.6 patched successfully to 1.0.7\n"},
};

// The banner's time is the standard library's fixed form, "Www Mmm dd hh:mm:ss yyyy\n",
// so that the banner ends with an empty line.
void logBanner() {
    char when[64] = "??? ??? ?? ??:??:?? ????\n";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) != nullptr)
        std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
    logMessage("\n\nMENDKIT  Version 1.3    %s\n", when);
}

// Only a regular file is examined and updated: a link could lead the update outside
// the installation, and a pipe would never answer.
long installedExecutableSize() {
    if (io::fileKind(kExecutablePath) == io::FileKind::other) {
        logMessage("%s is not a regular file\n", kExecutablePath);
        exitWithError(kErrorExecutableMissing);
    }
    std::FILE *executable = io::openFile(kExecutablePath, "rb");
    if (executable == nullptr) {
        logMessage("This patch must be invoked from your Veltrane root directory\n");
        exitWithError(kErrorExecutableMissing);
    }
    if (io::seekFile(executable, 0, SEEK_END) != 0) {
        io::closeFile(executable);
        exitWithError(kErrorExecutableSeek);
    }
    const long size = io::tellFile(executable);
    io::closeFile(executable);
    if (size < 0) exitWithError(kErrorExecutableTell);
    return size;
}

void updateHost(long size, bool force) {
    if (size == kHostSize52) {
        updateHostExecutable(kRegionOffsets52);
        logMessage("Veltrane 5.2 patched successfully to 5.2.1\n");
    } else if (size == kHostSize521 && force) {
        updateHostExecutable(kRegionOffsets521);
        logMessage("Veltrane 5.2.1 repatched successfully to 5.2.1\n");
    } else if (size == kHostSize521) {
        logMessage("Veltrane has already been updated to version 5.2.1\n");
    } else {
        logMessage("This patch can only be applied to Veltrane 5.2\n");
        exitWithError(kErrorWrongVersion);
    }
}

// A package that is not installed is skipped; one whose archive fails has its failure
// logged by explodeArchive and does not stop the others. True when none failed.
bool updatePackages() {
    bool allApplied = true;
    for (const Package &package : kPackages) {
        std::FILE *version = io::openFile(package.versionFile, "r");
        if (version == nullptr) continue;
        io::closeFile(version);
        if (explodeArchive(package.archive) == kExploded)
            logMessage("%s", package.successMessage);
        else
            allApplied = false;
    }
    return allApplied;
}

}  // namespace

int run(int argc, char **argv) {
    setStartName(argc > 0 && argv[0] != nullptr ? argv[0] : "mendkit");
    if (!openLog()) {
        logMessage("Unable to open log file\n");
        exitWithError(kErrorNoLog);
    }
    logBanner();

    // Only the first argument can set the flag, and only as exactly "-f".
    const bool force = argc > 1 && std::strcmp(argv[1], kForceOption) == 0;

    updateHost(installedExecutableSize(), force);
    // A failed package does not stop the run, but the run does not end as a success.
    const bool packagesApplied = updatePackages();

    closeLog();
    return packagesApplied ? kExitDone : kExitPackageFailed;
}

}  // namespace mendkit
