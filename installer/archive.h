// Unpacking an archive into the installation tree with the outside extractor.
#pragma once

namespace mendkit {

// Results of explodeArchive.
enum ExplodeResult {
    kExploded = 0,
    kArchiveMissing = 1,    // the archive cannot be opened for reading
    kExtractorMissing = 2,  // "unzip.exe" is not in the installation root
    kExtractorFailed = 3,   // the extractor ended with a nonzero status
};

// Runs "unzip.exe" on archive, overwriting existing files, with its listing appended
// to the log; the failure has been logged when the result is not kExploded. archive
// is one of the installer's own fixed names: it is placed in a command line as it is.
int explodeArchive(const char *archive);

}  // namespace mendkit
