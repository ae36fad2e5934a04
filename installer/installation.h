// The installation tree as mendkit sees it: every path is relative to the host's
// installation root, which is the current directory when mendkit runs. The host's
// version is told by the size of its executable, and four regions of that
// executable (settings written into it after installation) are carried over into
// the new one at the offsets of its own version.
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

}  // namespace mendkit
