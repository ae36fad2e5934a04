// Reading a ZIP archive's central directory whole, and checking it against its end
// records, so that the list mendkit checks is the list the extractor extracts.
#include "installer/zip_directory.h"

#include <cstdint>
#include <utility>

#include "installer/file_io.h"

namespace mendkit {

namespace {

// Record signatures and sizes; every field is little-endian.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocator64Signature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr long kEndSize = 22;
constexpr long kLocator64Size = 20;
constexpr long kEnd64Size = 56;
constexpr long kEntrySize = 46;
constexpr long kLocalSize = 30;
constexpr long kLongestComment = 0xFFFF;

// Fields of the end of central directory record, by byte offset.
constexpr std::size_t kEndDisk = 4, kEndDirectoryDisk = 6, kEndDiskEntries = 8, kEndEntries = 10,
                      kEndDirectorySize = 12, kEndDirectoryOffset = 16, kEndCommentSize = 20;
// Of the ZIP64 end record and its locator. The record size counts the bytes after
// its own field.
constexpr std::size_t kLocatorEndOffset = 8;
constexpr std::size_t kEnd64RecordSize = 4, kEnd64Disk = 16, kEnd64DirectoryDisk = 20, kEnd64DiskEntries = 24,
                      kEnd64Entries = 32, kEnd64DirectorySize = 40, kEnd64DirectoryOffset = 48;
constexpr long kEnd64SizeCounted = 12;  // signature and record size
// Of a central directory entry.
constexpr std::size_t kEntryCompressedSize = 20, kEntryUncompressedSize = 24, kEntryNameSize = 28, kEntryExtraSize = 30,
                      kEntryCommentSize = 32, kEntryDisk = 34, kEntryAttributes = 38, kEntryLocalOffset = 42;
// The ZIP64 extra field of an entry: its tag, then only the 8-byte values whose
// 32-bit fields say "see the ZIP64 record", in this order: size, compressed size,
// local header offset.
constexpr std::uint64_t kExtraZip64Tag = 0x0001;
constexpr std::size_t kExtraHeaderSize = 4;

// A value of a 16- or 32-bit field that says "see the ZIP64 record".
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

std::string number(std::uint64_t n) { return std::to_string(n); }

// The directory as the end records describe it, and where it lies.
struct Directory {
    long start = 0;                   // where it lies: right before the end records
    long end = 0;                     // where the end records begin
    std::uint64_t size = 0;           // in bytes
    std::uint64_t entries = 0;        // the count
    std::uint64_t declaredStart = 0;  // its offset as the end record gives it
    const char *record = "";          // the end record these values come from
};

struct Finding {
    ZipListing listing = ZipListing::whole;
    std::string why;
};

Finding unreadable(std::string why) { return {ZipListing::unreadable, std::move(why)}; }
Finding inconsistent(std::string why) { return {ZipListing::inconsistent, std::move(why)}; }

// The values of an end record that the extractor reads.
struct EndValues {
    std::uint64_t diskEntries, entries, size, offset;
};

// The plain record's values that do not say "see the ZIP64 record" must be the ZIP64
// record's: the extractor may read either.
Finding comparePlainWith64(const EndValues &plain, const EndValues &big) {
    if (plain.entries != kSee64Short && plain.entries != big.entries)
        return inconsistent("the end record counts " + number(plain.entries) + " entries, the ZIP64 end record " +
                            number(big.entries));
    if (plain.diskEntries != kSee64Short && plain.diskEntries != big.diskEntries)
        return inconsistent("the end record counts " + number(plain.diskEntries) +
                            " entries on its disk, the ZIP64 end record " + number(big.diskEntries));
    if (plain.size != kSee64Long && plain.size != big.size)
        return inconsistent("the end record gives the directory " + number(plain.size) +
                            " bytes, the ZIP64 end record " + number(big.size));
    if (plain.offset != kSee64Long && plain.offset != big.offset)
        return inconsistent("the end record places the directory at offset " + number(plain.offset) +
                            ", the ZIP64 end record at " + number(big.offset));
    return {};
}

// Reads the ZIP64 end record that the locator before the plain end record points to;
// it must end where the locator begins.
Finding readEnd64(std::FILE *archive, const unsigned char *locator, long locatorAt, EndValues &values, long &end64At) {
    unsigned char end64[kEnd64Size];
    const std::uint64_t at = little(locator + kLocatorEndOffset, 8);
    if (at > static_cast<std::uint64_t>(locatorAt) || !readAt(archive, static_cast<long>(at), end64, sizeof end64) ||
        little(end64, 4) != kEnd64Signature)
        return unreadable("no ZIP64 end of central directory");
    if (little(end64 + kEnd64Disk, 4) != 0 || little(end64 + kEnd64DirectoryDisk, 4) != 0)
        return unreadable("it spans several disks");
    const std::uint64_t recordSize = little(end64 + kEnd64RecordSize, 8);
    if (recordSize > static_cast<std::uint64_t>(locatorAt) ||
        at + kEnd64SizeCounted + recordSize != static_cast<std::uint64_t>(locatorAt))
        return inconsistent("the ZIP64 end record at offset " + number(at) +
                            " does not end where its locator begins, at " +
                            number(static_cast<std::uint64_t>(locatorAt)));
    values = {little(end64 + kEnd64DiskEntries, 8), little(end64 + kEnd64Entries, 8),
              little(end64 + kEnd64DirectorySize, 8), little(end64 + kEnd64DirectoryOffset, 8)};
    end64At = static_cast<long>(at);
    return {};
}

// Finds the last end record in the file's last bytes, as the extractor does, and from
// it the directory.
Finding findDirectory(std::FILE *archive, Directory &directory) {
    if (io::seekFile(archive, 0, SEEK_END) != 0) return unreadable("its size cannot be told");
    const long size = io::tellFile(archive);
    if (size < 0) return unreadable("its size cannot be told");
    if (size < kEndSize) return unreadable("no end of central directory");
    const long tail = size < kEndSize + kLongestComment ? size : kEndSize + kLongestComment;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(tail));
    if (!readAt(archive, size - tail, bytes.data(), bytes.size())) return unreadable("it cannot be read");

    long end = -1;
    for (long at = tail - kEndSize; at >= 0 && end < 0; --at)
        if (little(bytes.data() + at, 4) == kEndSignature) end = at;
    if (end < 0) return unreadable("no end of central directory");
    const unsigned char *record = bytes.data() + end;
    const long endAt = size - tail + end;
    const long commentSize = static_cast<long>(little(record + kEndCommentSize, 2));
    if (end + kEndSize + commentSize > tail)
        return inconsistent("the end record's comment of " + number(static_cast<std::uint64_t>(commentSize)) +
                            " bytes runs past the end of the file");
    if (little(record + kEndDisk, 2) != 0 || little(record + kEndDirectoryDisk, 2) != 0)
        return unreadable("it spans several disks");
    const EndValues plain = {little(record + kEndDiskEntries, 2), little(record + kEndEntries, 2),
                             little(record + kEndDirectorySize, 4), little(record + kEndDirectoryOffset, 4)};
    EndValues values = plain;
    long directoryEnd = endAt;

    // A ZIP64 archive has its locator right before the end record; its plain fields
    // may then hold real values or only say "see the ZIP64 record".
    unsigned char locator[kLocator64Size];
    const long locatorAt = endAt - kLocator64Size;
    const bool zip64 = locatorAt >= 0 && readAt(archive, locatorAt, locator, sizeof locator) &&
                       little(locator, 4) == kLocator64Signature;
    if (zip64) {
        if (Finding f = readEnd64(archive, locator, locatorAt, values, directoryEnd); f.listing != ZipListing::whole)
            return f;
        if (Finding f = comparePlainWith64(plain, values); f.listing != ZipListing::whole) return f;
    } else if (plain.entries == kSee64Short || plain.diskEntries == kSee64Short || plain.size == kSee64Long ||
               plain.offset == kSee64Long) {
        return unreadable("no ZIP64 end of central directory");
    }
    const char *which = zip64 ? "the ZIP64 end record" : "the end record";
    if (values.diskEntries != values.entries)
        return inconsistent(std::string(which) + " counts " + number(values.diskEntries) + " entries on its disk and " +
                            number(values.entries) + " in all");
    if (values.size > static_cast<std::uint64_t>(directoryEnd)) return unreadable("its central directory is cut short");
    directory.end = directoryEnd;
    directory.start = directoryEnd - static_cast<long>(values.size);
    directory.size = values.size;
    directory.entries = values.entries;
    directory.declaredStart = values.offset;
    directory.record = which;
    // Bytes in front of the archive move the directory up from its offset; it can
    // never lie below it.
    if (values.offset > static_cast<std::uint64_t>(directory.start))
        return inconsistent(std::string(which) + " places the directory at offset " + number(values.offset) +
                            ", but with its size of " + number(values.size) + " bytes it begins at offset " +
                            number(static_cast<std::uint64_t>(directory.start)));
    return {};
}

// The local header offset of an entry: its 32-bit field, or the ZIP64 extra field's
// value when that field says so. False when the extra field lacks the value.
bool localOffset(const unsigned char *header, const std::vector<unsigned char> &extra, std::uint64_t &offset) {
    offset = little(header + kEntryLocalOffset, 4);
    if (offset != kSee64Long) return true;
    // The 8-byte values present before the offset.
    std::size_t skip = 0;
    if (little(header + kEntryUncompressedSize, 4) == kSee64Long) skip += 8;
    if (little(header + kEntryCompressedSize, 4) == kSee64Long) skip += 8;
    for (std::size_t at = 0; at + kExtraHeaderSize <= extra.size();) {
        const std::uint64_t tag = little(extra.data() + at, 2);
        const std::size_t length = static_cast<std::size_t>(little(extra.data() + at + 2, 2));
        const std::size_t data = at + kExtraHeaderSize;
        if (data + length > extra.size()) return false;
        if (tag == kExtraZip64Tag) {
            if (skip + 8 > length) return false;
            offset = little(extra.data() + data + skip, 8);
            return true;
        }
        at = data + length;
    }
    return false;
}

constexpr const char *kDamaged = "its central directory is damaged";

// Reads the directory entry at `at`, the n-th from 0, and checks that its local
// header lies where it says; `length` is what the entry takes in the directory.
Finding readEntry(std::FILE *archive, const Directory &directory, long at, std::uint64_t n, ZipEntry &entry,
                  long &length) {
    unsigned char header[kEntrySize];
    if (directory.end - at < kEntrySize || !readAt(archive, at, header, sizeof header) ||
        little(header, 4) != kEntrySignature || little(header + kEntryDisk, 2) != 0)
        return unreadable(kDamaged);
    const long nameSize = static_cast<long>(little(header + kEntryNameSize, 2));
    const long extraSize = static_cast<long>(little(header + kEntryExtraSize, 2));
    const long rest = nameSize + extraSize + static_cast<long>(little(header + kEntryCommentSize, 2));
    entry.name.resize(static_cast<std::size_t>(nameSize));
    std::vector<unsigned char> extra(static_cast<std::size_t>(extraSize));
    std::uint64_t local = 0;
    if (directory.end - at - kEntrySize < rest ||
        (nameSize > 0 && io::readFile(entry.name.data(), entry.name.size(), archive) != entry.name.size()) ||
        (extraSize > 0 && io::readFile(extra.data(), extra.size(), archive) != extra.size()) ||
        !localOffset(header, extra, local))
        return unreadable(kDamaged);

    // Local headers lie below the directory, every one off by the bytes in front.
    const std::uint64_t shift = static_cast<std::uint64_t>(directory.start) - directory.declaredStart;
    unsigned char signature[4];
    if (local > directory.declaredStart || directory.declaredStart - local < static_cast<std::uint64_t>(kLocalSize) ||
        !readAt(archive, static_cast<long>(local + shift), signature, sizeof signature) ||
        little(signature, 4) != kLocalSignature)
        return inconsistent("entry " + number(n + 1) + " places its local header at offset " + number(local) +
                            (shift > 0 ? " (" + number(local + shift) + " in the file)" : "") +
                            ", where there is none");

    const std::uint32_t mode = static_cast<std::uint32_t>(little(header + kEntryAttributes, 4)) >> kModeShift;
    entry.isLink = (mode & kTypeMask) == kTypeLink;
    length = kEntrySize + rest;
    return {};
}

// What follows the n counted entries, at `at`, before the end of the directory.
Finding pastTheCount(std::FILE *archive, const Directory &directory, long at, std::uint64_t n) {
    unsigned char signature[4];
    if (directory.end - at >= kEntrySize && readAt(archive, at, signature, sizeof signature) &&
        little(signature, 4) == kEntrySignature)
        return inconsistent(std::string(directory.record) + " counts " + number(directory.entries) +
                            " entries, and more follow in the directory");
    return inconsistent(std::string(directory.record) + " gives the directory " + number(directory.size) +
                        " bytes, its " + number(n) + " entries take " +
                        number(static_cast<std::uint64_t>(at - directory.start)));
}

}  // namespace

ZipListing readZipEntries(std::FILE *archive, std::vector<ZipEntry> &entries, std::string &why) {
    entries.clear();
    Directory directory;
    Finding found = findDirectory(archive, directory);
    // Read to the end of the directory, whatever the count says.
    long at = directory.start;
    for (std::uint64_t n = 0; found.listing == ZipListing::whole && at < directory.end; ++n) {
        if (n >= directory.entries) {
            found = pastTheCount(archive, directory, at, n);
            break;
        }
        ZipEntry entry;
        long length = 0;
        found = readEntry(archive, directory, at, n, entry, length);
        entries.push_back(std::move(entry));
        at += length;
    }
    if (found.listing == ZipListing::whole && entries.size() != directory.entries)
        found = inconsistent(std::string(directory.record) + " counts " + number(directory.entries) +
                             " entries, the directory holds " + number(entries.size()));
    if (found.listing != ZipListing::whole) {
        entries.clear();
        why = std::move(found.why);
    }
    return found.listing;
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
