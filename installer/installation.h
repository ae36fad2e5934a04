// The installation tree as mendkit sees it: every path is relative to the host's
// installation root, which is the current directory when mendkit runs. The host's
// version is told by the size of its executable, and four regions of that
// executable (settings written into it after installation) are carried over into
// the new one at the offsets of its own version. Last, the codes a run ends with.
#pragma once

#include <array>
#include <cstddef>

namespace mendkit {

inline constexpr const char *kLogPath = "mendkit.log";
inline constexpr const char *kExecutablePath = "bin/veltrane.exe";
inline constexpr const char *kBackupPath = "bin/_veltrane_.exe";
inline constexpr const char *kHostArchive = "veltrane.521";
inline constexpr const char *kExtractorPath = "unzip.exe";

// Sizes in bytes of bin/veltrane.exe, by version.
inline constexpr long kHostSize52 = 3755520;
inline constexpr long kHostSize521 = 3757056;

inline constexpr std::size_t kRegionCount = 4;
inline constexpr std::size_t kLongestRegion = 64;

// Region lengths, in region order.
inline constexpr std::array<std::size_t, kRegionCount> kRegionLengths = {64, 64, 64, 28};

// Absolute byte offsets of the regions in one version's executable.
using RegionOffsets = std::array<long, kRegionCount>;

inline constexpr RegionOffsets kRegionOffsets52 = {0x36E98E, 0x36E9D6, 0x36EA18, 0x36EB64};

// 5.2.1 grew by 1280 bytes ahead of the regions, so each moved by the same amount.
inline constexpr long kRegionShift521 = 1280;
inline constexpr RegionOffsets kRegionOffsets521 = {
    kRegionOffsets52[0] + kRegionShift521, kRegionOffsets52[1] + kRegionShift521,
    kRegionOffsets52[2] + kRegionShift521, kRegionOffsets52[3] + kRegionShift521};

static_assert(kRegionOffsets521[0] == 0x36EE8E && kRegionOffsets521[1] == 0x36EED6 &&
              kRegionOffsets521[2] == 0x36EF18 && kRegionOffsets521[3] == 0x36F064);
static_assert(kRegionOffsets52[3] + 28 <= kHostSize52 && kRegionOffsets521[3] + 28 <= kHostSize521);

// How a run ends. A run that reaches its end exits with kExitDone or
// kExitPackageFailed. An error exit logs the error line "PROGRAM: Error CODE" with one
// of the error codes and exits with kExitError. The error codes are the installer's
// published ones, and 1, 2 and 10 each stand for two steps: what the log says before
// the error line tells them apart.
enum ExitCode : int {
    // Exit statuses of the process.
    kExitDone = 0,           // every installed package was applied
    kExitError = 1,          // an error exit; the error line holds the code
    kExitPackageFailed = 2,  // the run went on past a package that could not be applied

    // Error codes while the host's version is told; nothing has been changed.
    kErrorNoLog = 99,             // "mendkit.log" cannot be opened
    kErrorExecutableMissing = 1,  // bin/veltrane.exe cannot be opened, or is not a regular file
    kErrorExecutableSeek = 2,     // seeking to its end failed
    kErrorExecutableTell = 9,     // its size cannot be told
    kErrorWrongVersion = 10,      // its size is neither 5.2's nor 5.2.1's

    // Error codes while the host executable is updated.
    kErrorOpenCurrent = 1,   // it cannot be opened to read the regions; nothing changed
    kErrorSeekCurrent = 2,   // seeking to a region failed; nothing changed
    kErrorReadCurrent = 3,   // a region reads short; nothing changed
    kErrorNoBackup = 4,      // it cannot be renamed to the backup; nothing changed
    kErrorRestored = 10,     // a step after the backup failed; the backup was put back
};

}  // namespace mendkit
