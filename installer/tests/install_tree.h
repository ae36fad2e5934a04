// Temporary installation trees for running mendkit: host executables of the two
// versions' sizes with recognisable regions, archives made with zip, the real
// extractor or a stand-in for it, and package version files.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mendkit_test {

// The sizes and regions as documented for the host, restated here so that the
// program is checked against the documentation and not against its own constants.
inline constexpr std::size_t kSize52 = 3755520;
inline constexpr std::size_t kSize521 = 3757056;

struct RegionSpot {
    std::size_t length;
    std::size_t at52;   // offset in the 5.2 executable
    std::size_t at521;  // offset in the 5.2.1 executable
};
inline constexpr RegionSpot kRegions[4] = {
    {64, 3598734, 3600014}, {64, 3598806, 3600086}, {64, 3598872, 3600152}, {28, 3599204, 3600484}};

enum class Version { v52, v521 };

std::size_t sizeOf(Version v);
std::size_t regionOffset(Version v, std::size_t region);

// An executable image: every byte follows from its position and seed, and the four
// regions at the offsets of version regionsOf hold bytes that name the region, its
// byte index and the seed, unlike anything around them.
std::string executableImage(std::size_t size, unsigned seed, Version regionsOf);

// What the update must leave: newImage with the regions of installed, read at the
// offsets of installedVersion, written at the 5.2.1 offsets.
std::string carriedOver(const std::string &installed, Version installedVersion, const std::string &newImage);

// Empty when the two images are equal, else where and how they first differ.
std::string difference(const std::string &actual, const std::string &expected);

using Entries = std::vector<std::pair<std::string, std::string>>;  // path, contents

class InstallTree {
public:
    InstallTree();
    ~InstallTree();
    InstallTree(const InstallTree &) = delete;
    InstallTree &operator=(const InstallTree &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &relative) const { return root_ + "/" + relative; }

    void write(const std::string &relative, const std::string &bytes) const;  // makes parent folders
    std::string read(const std::string &relative) const;                      // throws when missing
    bool exists(const std::string &relative) const;                           // without following links
    bool isDirectory(const std::string &relative) const;
    void makeDirectory(const std::string &relative) const;
    void remove(const std::string &relative) const;  // file or folder, with its contents

    // The real extractor as relative ("unzip.exe" unless another name is given).
    void placeExtractor(const std::string &relative = "unzip.exe") const;
    // A shell script as "unzip.exe".
    void placeStandIn(const std::string &script) const;
    // An archive at relative holding entries; folders are entries whose path ends in "/".
    // links are symbolic links (path, target), stored as links (zip --symlinks), after
    // the entries. zipOptions go to zip as well ("-fz" for the ZIP64 form).
    void makeArchive(const std::string &relative, const Entries &entries, const Entries &links = {},
                     const std::vector<std::string> &zipOptions = {}) const;

private:
    std::string root_;
};

}  // namespace mendkit_test
