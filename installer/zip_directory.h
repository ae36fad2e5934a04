// The list of entries of a ZIP archive, read from its central directory before the
// extractor is let loose on it, and the entries mendkit refuses to extract: a
// symbolic link (through which this or a later archive would write outside the
// installation), an absolute path, or a path with a ".." component.
//
//   local header               | "PK\3\4" | ... (30 bytes) | name | extra | data |
//   central directory entry    | "PK\1\2" | made by | ... | name, extra, comment sizes |
//                                ... | external attributes | local header offset |
//                                name | extra | comment |
//   ZIP64 end record           | "PK\6\6" | record size | ... | entries | size | offset |
//   ZIP64 end record locator   | "PK\6\7" | disk | ZIP64 end record offset | disks |
//   end of central directory   | "PK\5\6" | disks | entries | size | offset | comment |
//
// The check must see the entries the extractor will extract, and the extractor
// takes the last end record, walks the directory from where that record's offset
// (shifted by any bytes in front of the archive) puts it and reads entry after entry
// for as long as one follows, whatever the count says. So the directory is read to
// its end, right before the end records, and an archive is refused when the end
// records' counts, size or offsets disagree with what it holds: an entry past the
// count, a directory longer or shorter than its entries, a directory or local header
// away from where its offset places it, a ZIP64 end record that disagrees with the
// plain one, an end record's comment running past the end of the file. Bytes in
// front of an archive (a self-extracting stub) are allowed: every offset is then
// off by the same amount, which is how the extractor reads such an archive too.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace mendkit {

struct ZipEntry {
    std::string name;     // as the archive stores it
    bool isLink = false;  // the entry's attributes make it a symbolic link
};

// What readZipEntries found.
enum class ZipListing {
    whole,         // the entries of the whole directory, which agrees with its end records
    unreadable,    // why says what cannot be read
    inconsistent,  // why says where the end records and what the archive holds disagree
};

// Reads the entries of the archive open for reading in `archive` (through the file
// layer): the whole list with `entries` filled, or the reason in `why`.
ZipListing readZipEntries(std::FILE *archive, std::vector<ZipEntry> &entries, std::string &why);

// Why entry must not be extracted, or null when it may.
const char *refusal(const ZipEntry &entry);

}  // namespace mendkit
