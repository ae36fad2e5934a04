// explodeArchive: checks that the archive and the extractor are there and that the
// archive writes inside the installation only, then runs the extractor through the
// command interpreter with the log closed, so that the extractor's listing lands in
// the log between mendkit's own messages.
#include "installer/archive.h"

#include <cstdio>
#include <string>
#include <vector>

#include "installer/file_io.h"
#include "installer/installation.h"
#include "installer/log.h"
#include "installer/zip_directory.h"

namespace mendkit {

namespace {

// The interpreter does not search the current directory, hence the explicit "./". The
// extractor never reads the user's terminal: a question it asks (whether to go on
// when the disk is full) finds no answer and counts as no.
constexpr const char *kExtractCommand = "./unzip.exe -o %s < /dev/null >> mendkit.log";
constexpr std::size_t kCommandCapacity = 1024;
constexpr const char *kNotApplied = "Unable to apply %s patch\n";

// A name as the log shows it: control characters (a line feed in a hostile name
// would forge a line of the log) as '?'.
std::string printable(std::string name) {
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

// Logs why the archive is refused, if it is; true when it may be extracted.
bool entriesAllowed(const char *archive, ZipListing listing, const std::string &why,
                    const std::vector<ZipEntry> &entries) {
    switch (listing) {
    case ZipListing::whole:
        break;
    case ZipListing::unreadable:
        logMessage("Refusing %s: its list of entries cannot be read (%s)\n", archive, why.c_str());
        return false;
    case ZipListing::inconsistent:
        logMessage("Refusing %s: its list of entries disagrees with its end records (%s)\n", archive, why.c_str());
        return false;
    }
    for (const ZipEntry &entry : entries) {
        if (const char *reason = refusal(entry)) {
            logMessage("Refusing %s: its entry '%s' %s\n", archive, printable(entry.name).c_str(), reason);
            return false;
        }
    }
    return true;
}

}  // namespace

int explodeArchive(const char *archive) {
    std::FILE *file = io::openFile(archive, "rb");
    if (file == nullptr) {
        logMessage("Unable to find patch file: %s\n", archive);
        return kArchiveMissing;
    }
    std::vector<ZipEntry> entries;
    std::string why;
    const ZipListing listing = readZipEntries(file, entries, why);
    io::closeFile(file);

    if (!io::fileExists(kExtractorPath)) {
        logMessage(
            "The utility 'unzip.exe' must be placed in your Veltrane\n"
            "root directory in order to install this patch.\n");
        return kExtractorMissing;
    }

    if (!entriesAllowed(archive, listing, why, entries)) {
        logMessage(kNotApplied, archive);
        return kArchiveRefused;
    }

    char command[kCommandCapacity];
    const int length = std::snprintf(command, sizeof command, kExtractCommand, archive);
    const bool fits = length >= 0 && static_cast<std::size_t>(length) < sizeof command;

    closeLog();
    const int status = fits ? io::runCommand(command) : -1;
    // A log that cannot be reopened leaves the following messages on standard error.
    openLog();

    if (status != 0) {
        logMessage(kNotApplied, archive);
        return kExtractorFailed;
    }
    return kExploded;
}

}  // namespace mendkit
