// explodeArchive: checks that the archive and the extractor are there, then runs the
// extractor through the command interpreter with the log closed, so that the
// extractor's listing lands in the log between mendkit's own messages.
#include "installer/archive.h"

#include <cstdio>

#include "installer/file_io.h"
#include "installer/installation.h"
#include "installer/log.h"

namespace mendkit {

namespace {

// The interpreter does not search the current directory, hence the explicit "./".
constexpr const char *kExtractCommand = "./unzip.exe -o %s >> mendkit.log";
constexpr std::size_t kCommandCapacity = 1024;

}  // namespace

int explodeArchive(const char *archive) {
    std::FILE *file = io::openFile(archive, "rb");
    if (file == nullptr) {
        logMessage("Unable to find patch file: %s\n", archive);
        return kArchiveMissing;
    }
    io::closeFile(file);

    if (!io::fileExists(kExtractorPath)) {
        logMessage(
            "The utility 'unzip.exe' must be placed in your Veltrane\n"
            "root directory in order to install this patch.\n");
        return kExtractorMissing;
    }

    char command[kCommandCapacity];
    const int length = std::snprintf(command, sizeof command, kExtractCommand, archive);
    const bool fits = length >= 0 && static_cast<std::size_t>(length) < sizeof command;

    closeLog();
    const int status = fits ? io::runCommand(command) : -1;
    // A log that cannot be reopened leaves the following messages on standard error.
    openLog();

    if (status != 0) {
        logMessage("Unable to apply %s patch\n", archive);
        return kExtractorFailed;
    }
    return kExploded;
}

}  // namespace mendkit
