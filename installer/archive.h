// Unpacking an archive into the installation tree with the outside extractor.
#pragma once

namespace mendkit {

// Results of explodeArchive.
enum ExplodeResult {
    kExploded = 0,
    kArchiveMissing = 1,    // the archive cannot be opened for reading
    kExtractorMissing = 2,  // "unzip.exe" is not in the installation root
    kExtractorFailed = 3,   // the extractor ended with a nonzero status
    kArchiveRefused = 4,    // its list of entries cannot be read, disagrees with its
                            // end records, or holds an entry that would write outside
                            // the installation
};

// Runs "unzip.exe" on archive, overwriting existing files, with no standard input and
// its listing appended to the log; the failure has been logged when the result is not kExploded. Before
// the extractor runs, the archive's whole list of entries is read and the archive
// refused if the list disagrees with the archive's end records or any entry is a
// symbolic link, an absolute path or a path with a ".." component: nothing is
// extracted from it then. archive is one of the installer's own fixed
// names: it is placed in a command line as it is.
int explodeArchive(const char *archive);

}  // namespace mendkit
