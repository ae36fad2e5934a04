#include "installer/tests/install_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace mendkit_test {

std::size_t sizeOf(Version v) { return v == Version::v52 ? kSize52 : kSize521; }

std::size_t regionOffset(Version v, std::size_t region) {
    return v == Version::v52 ? kRegions[region].at52 : kRegions[region].at521;
}

std::string executableImage(std::size_t size, unsigned seed, Version regionsOf) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, and the top byte is kept because all the lower
        // bits of the sum can reach it through the product.
        const std::uint32_t h = (static_cast<std::uint32_t>(i) + seed * 0x9E3779B9u) * 2654435761u;
        image[i] = static_cast<char>(h >> 24);
    }
    // The region number takes bits 6 and 7 and the byte index, at most 63, the bits below, so no
    // two region bytes of an image are equal. Region 2, byte 5, seed 7 gives 133 ^ 7 = 130. The
    // size check allows images that end before the regions, even empty ones.
    for (std::size_t r = 0; r < 4; ++r) {
        const std::size_t at = regionOffset(regionsOf, r);
        for (std::size_t j = 0; j < kRegions[r].length && at + j < size; ++j)
            image[at + j] = static_cast<char>(((r << 6) | j) ^ (seed & 0xFF));
    }
    return image;
}

std::string carriedOver(const std::string &installed, Version installedVersion, const std::string &newImage) {
    std::string result = newImage;
    // Each piece is as long as what it replaces, so the size and the later offsets hold. From 5.2,
    // region 0 moves from 3598734 to 3600014. Both images must contain their regions in full.
    for (std::size_t r = 0; r < 4; ++r)
        result.replace(kRegions[r].at521, kRegions[r].length,
                       installed.substr(regionOffset(installedVersion, r), kRegions[r].length));
    return result;
}

std::string difference(const std::string &actual, const std::string &expected) {
    if (actual == expected) return "";
    std::ostringstream text;
    if (actual.size() != expected.size())
        text << "size " << actual.size() << " instead of " << expected.size() << "; ";
    const std::size_t common = std::min(actual.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (actual[i] != expected[i]) {
            // The offset is written before std::hex takes effect, so it is decimal. The mask
            // removes sign extension, which would show a signed char 0x80 as 0xffffff80.
            text << "first difference at offset " << i << ": 0x" << std::hex
                 << (static_cast<unsigned>(actual[i]) & 0xFF) << " instead of 0x"
                 << (static_cast<unsigned>(expected[i]) & 0xFF);
            return text.str();
        }
    }
    text << "equal up to the shorter length";
    return text.str();
}

InstallTree::InstallTree() {
    std::string pattern = (fs::temp_directory_path() / "mendkit-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so pattern then holds the real folder
    // name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    root_ = pattern;
}

InstallTree::~InstallTree() {
    // With an error_code, a failed deletion cannot throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void InstallTree::write(const std::string &relative, const std::string &bytes) const {
    const fs::path target = path(relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out errors that buffering would hide until the stream closes.
    if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
}

std::string InstallTree::read(const std::string &relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path(relative));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool InstallTree::exists(const std::string &relative) const {
    std::error_code ignored;
    // A link whose target is missing still counts as existing.
    return fs::exists(fs::symlink_status(path(relative), ignored));
}

bool InstallTree::isDirectory(const std::string &relative) const {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path(relative), ignored));
}

void InstallTree::makeDirectory(const std::string &relative) const { fs::create_directories(path(relative)); }

// Removing a path that is not there is no error.
void InstallTree::remove(const std::string &relative) const { fs::remove_all(path(relative)); }

void InstallTree::placeExtractor(const std::string &relative) const {
    fs::copy_file(MENDKIT_UNZIP, path(relative), fs::copy_options::overwrite_existing);
    fs::permissions(path(relative), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

void InstallTree::placeStandIn(const std::string &script) const {
    write("unzip.exe", "#!/bin/sh\n" + script);
    fs::permissions(path("unzip.exe"), fs::perms::owner_all);
}

void InstallTree::makeArchive(const std::string &relative, const Entries &entries, const Entries &links,
                              const std::vector<std::string> &zipOptions) const {
    const std::string stage = path(".stage");
    fs::create_directories(stage);
    std::vector<std::string> argv = {"zip", "-q", "-X", "-y"};
    argv.insert(argv.end(), zipOptions.begin(), zipOptions.end());
    argv.push_back("../.stage.zip");
    for (const auto &[name, contents] : entries) {
        const fs::path staged = fs::path(stage) / name;
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(staged);
        } else {
            fs::create_directories(staged.parent_path());
            std::ofstream(staged, std::ios::binary)
                .write(contents.data(), static_cast<std::streamsize>(contents.size()));
        }
        argv.push_back(name);
    }
    for (const auto &[name, target] : links) {
        const fs::path staged = fs::path(stage) / name;
        fs::create_directories(staged.parent_path());
        fs::create_symlink(target, staged);
        argv.push_back(name);
    }
    const hostsim::ProcessResult zipped = hostsim::runProcess(MENDKIT_ZIP, argv, stage);
    if (zipped.status != 0) throw std::runtime_error("zip failed: " + zipped.err);
    fs::rename(path(".stage.zip"), path(relative));
    fs::remove_all(stage);
}

}  // namespace mendkit_test
