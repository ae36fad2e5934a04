// The list of entries of a ZIP archive, read from its central directory before the
// extractor is let loose on it, and the entries mendkit refuses to extract: a
// symbolic link (through which this or a later archive would write outside the
// installation), an absolute path, or a path with a ".." component.
//
//   end of central directory   | "PK\5\6" | disks | entries | size | offset | comment |
//   central directory entry    | "PK\1\2" | made by | ... | name, extra, comment sizes |
//                                ... | external attributes | ... | name | extra | comment |
//
// An archive of the ZIP64 format (more entries, or a larger directory, than the
// plain end record holds) is read through its ZIP64 end record. The directory is
// found where it must lie, right before the end records, so that bytes prepended
// to the archive (a self-extracting stub) do not hide it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace mendkit {

struct ZipEntry {
    std::string name;     // as the archive stores it
    bool isLink = false;  // the entry's attributes make it a symbolic link
};

// Reads the entries of the archive open for reading in `archive` (through the file
// layer). Returns true with `entries` filled, or false with `why` saying what is
// wrong with the archive.
bool readZipEntries(std::FILE *archive, std::vector<ZipEntry> &entries, std::string &why);

// Why entry must not be extracted, or null when it may.
const char *refusal(const ZipEntry &entry);

}  // namespace mendkit
