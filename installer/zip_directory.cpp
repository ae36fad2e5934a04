/*
 * Finds the central directory of a ZIP archive by working backward from the end of the file, walks
 * its entries into a list, and judges single entries by type and path. findDirectory settles where
 * the directory starts, its size and its entry count; readZipEntries then steps through it header
 * by header and stops at the first one that does not fit. Reads go through readAt or carry on from
 * where it left the file, so the file position matters between them. The judgement in refusal
 * needs no file, only an entry's name and link flag.
 */
#include "installer/zip_directory.h"

#include <cstdint>

#include "installer/file_io.h"

namespace mendkit {

namespace {

// Record signatures and sizes; every field is little-endian.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocator64Signature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
// Sizes of the fixed parts only. The end record's comment and an entry's name, extra field and
// comment follow them, with lengths given by two-byte fields inside the record.
constexpr long kEndSize = 22;
constexpr long kLocator64Size = 20;
constexpr long kEnd64Size = 56;
constexpr long kEntrySize = 46;
constexpr long kLongestComment = 0xFFFF;

// Fields of the end of central directory record, by byte offset.
constexpr std::size_t kEndDisk = 4, kEndDirectoryDisk = 6, kEndEntries = 10, kEndDirectorySize = 12,
                      kEndCommentSize = 20;
// Of the ZIP64 end record and its locator.
constexpr std::size_t kLocatorEndOffset = 8;
constexpr std::size_t kEnd64Disk = 16, kEnd64DirectoryDisk = 20, kEnd64Entries = 32, kEnd64DirectorySize = 40;
// Of a central directory entry.
constexpr std::size_t kEntryNameSize = 28, kEntryExtraSize = 30, kEntryCommentSize = 32, kEntryAttributes = 38;

// A value of the plain end record that says "see the ZIP64 record".
constexpr std::uint32_t kSee64Short = 0xFFFF, kSee64Long = 0xFFFFFFFF;

// The file type in the high half of the external attributes (Unix st_mode bits).
constexpr std::uint32_t kTypeMask = 0170000, kTypeLink = 0120000;
constexpr int kModeShift = 16;

// Builds the value from the highest byte down, so the bytes 50 4b 05 06 give 0x06054b50 whatever
// the host's byte order. At most 8 bytes fit the result.
std::uint64_t little(const unsigned char *at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

// A short read counts as failure. On success the file stands right behind the bytes read, where
// readZipEntries goes on to read the name.
bool readAt(std::FILE *archive, long offset, unsigned char *buffer, std::size_t count) {
    return io::seekFile(archive, offset, SEEK_SET) == 0 && io::readFile(buffer, count, archive) == count;
}

struct Directory {
    long start = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
};

// Finds the end record in the file's last bytes and, from it, the directory.
bool findDirectory(std::FILE *archive, Directory &directory, std::string &why) {
    if (io::seekFile(archive, 0, SEEK_END) != 0) {
        why = "its size cannot be told";
        return false;
    }
    const long size = io::tellFile(archive);
    if (size < kEndSize) {
        why = size < 0 ? "its size cannot be told" : "no end of central directory";
        return false;
    }
    // At most 22 + 65535 = 65557 bytes, enough for an end record with the longest comment; a
    // smaller file is read whole.
    const long tail = size < kEndSize + kLongestComment ? size : kEndSize + kLongestComment;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(tail));
    if (!readAt(archive, size - tail, bytes.data(), bytes.size())) {
        why = "it cannot be read";
        return false;
    }
    // The last end record whose comment ends within the file.
    long end = -1;
    // A chance signature is passed over when its comment would run past the end of the file. With
    // a 5-byte comment the record lies at tail - 27, and adding 22 + 5 gives exactly tail, which
    // is accepted.
    for (long at = tail - kEndSize; at >= 0 && end < 0; --at) {
        const unsigned char *p = bytes.data() + at;
        if (little(p, 4) == kEndSignature && at + kEndSize + static_cast<long>(little(p + kEndCommentSize, 2)) <= tail)
            end = at;
    }
    if (end < 0) {
        why = "no end of central directory";
        return false;
    }
    const unsigned char *record = bytes.data() + end;
    const long endAt = size - tail + end;
    if (little(record + kEndDisk, 2) != 0 || little(record + kEndDirectoryDisk, 2) != 0) {
        why = "it spans several disks";
        return false;
    }
    directory.entries = little(record + kEndEntries, 2);
    directory.size = little(record + kEndDirectorySize, 4);
    long directoryEnd = endAt;

    // A ZIP64 archive has its locator right before the end record; its plain fields
    // may then hold real values or only say "see the ZIP64 record".
    unsigned char locator[kLocator64Size];
    // The first test keeps the locator's offset from going negative when fewer than 20 bytes
    // precede the end record.
    const bool zip64 = endAt >= kLocator64Size && readAt(archive, endAt - kLocator64Size, locator, sizeof locator) &&
                       little(locator, 4) == kLocator64Signature;
    if (!zip64 && (directory.entries == kSee64Short || directory.size == kSee64Long)) {
        why = "no ZIP64 end of central directory";
        return false;
    }
    if (zip64) {
        unsigned char end64[kEnd64Size];
        const std::uint64_t end64At = little(locator + kLocatorEndOffset, 8);
        // Compared as unsigned before the cast, so an offset too large for a long is turned down
        // here.
        if (end64At > static_cast<std::uint64_t>(endAt) || !readAt(archive, static_cast<long>(end64At), end64, sizeof end64) ||
            little(end64, 4) != kEnd64Signature) {
            why = "no ZIP64 end of central directory";
            return false;
        }
        if (little(end64 + kEnd64Disk, 4) != 0 || little(end64 + kEnd64DirectoryDisk, 4) != 0) {
            why = "it spans several disks";
            return false;
        }
        directory.entries = little(end64 + kEnd64Entries, 8);
        directory.size = little(end64 + kEnd64DirectorySize, 8);
        // The ZIP64 record follows the directory, so the directory ends where that record begins.
        directoryEnd = static_cast<long>(end64At);
    }
    // Keeps the start from going negative and makes sure the size fits a long in the casts that
    // follow.
    if (directory.size > static_cast<std::uint64_t>(directoryEnd)) {
        why = "its central directory is cut short";
        return false;
    }
    // Counted back from the end: a 150-byte directory ending at 1000 starts at 850, or at 5850
    // with a 5000-byte stub in front.
    directory.start = directoryEnd - static_cast<long>(directory.size);
    return true;
}

}  // namespace

// On failure entries may still hold those read before the damage, so callers must look at the
// return value first.
bool readZipEntries(std::FILE *archive, std::vector<ZipEntry> &entries, std::string &why) {
    entries.clear();
    Directory directory;
    if (!findDirectory(archive, directory, why)) return false;

    const long end = directory.start + static_cast<long>(directory.size);
    long at = directory.start;
    for (std::uint64_t n = 0; n < directory.entries; ++n) {
        unsigned char header[kEntrySize];
        // A count larger than the directory can hold ends here, once fewer than 46 bytes are left.
        if (end - at < kEntrySize || !readAt(archive, at, header, sizeof header) ||
            little(header, 4) != kEntrySignature) {
            why = "its central directory is damaged";
            return false;
        }
        const long nameSize = static_cast<long>(little(header + kEntryNameSize, 2));
        const long rest = nameSize + static_cast<long>(little(header + kEntryExtraSize, 2)) +
                          static_cast<long>(little(header + kEntryCommentSize, 2));
        ZipEntry entry;
        entry.name.resize(static_cast<std::size_t>(nameSize));
        // The variable parts must fit in what is left of the directory before the name is read.
        // The name needs no seek, as it directly follows the header.
        if (end - at - kEntrySize < rest ||
            (nameSize > 0 && io::readFile(entry.name.data(), entry.name.size(), archive) != entry.name.size())) {
            why = "its central directory is damaged";
            return false;
        }
        const std::uint32_t mode = static_cast<std::uint32_t>(little(header + kEntryAttributes, 4)) >> kModeShift;
        // Mode 0120777 masks to 0120000, a link; mode 0100644 masks to 0100000, a plain file.
        entry.isLink = (mode & kTypeMask) == kTypeLink;
        entries.push_back(std::move(entry));
        at += kEntrySize + rest;
    }
    return true;
}

const char *refusal(const ZipEntry &entry) {
    if (entry.isLink) return "is a symbolic link";
    const std::string &name = entry.name;
    // The extractor takes a backslash for a separator in names made on some systems.
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (!name.empty() && separator(name.front())) return "is an absolute path";
    // start may equal the size, so that an empty piece after a closing separator, or an empty
    // name, is handled too. In "bin/.." the pieces are "bin" at 0 and ".." at 4, which is refused.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t stop = start;
        while (stop < name.size() && !separator(name[stop])) ++stop;
        // Compares the whole component, so "..b", "c.." and "..." pass.
        if (name.compare(start, stop - start, "..") == 0) return "has a \"..\" component";
        start = stop + 1;
    }
    return nullptr;
}

}  // namespace mendkit
