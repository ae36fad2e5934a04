// Archives made with zip and then edited byte by byte so that their end records
// disagree with what they hold: the extractor would still find every entry, among
// them a link to a folder outside the installation, through which the next package
// would write. mendkit reads the directory to its end and refuses each of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/tests/host_tree.h"
#include "installer/tests/install_tree.h"
#include "installer/tests/outside.h"
#include "installer/tests/transcript.h"

namespace mendkit_test {
namespace {

namespace fs = std::filesystem;

// An archive's bytes, with the records a case edits found the way the format
// places them (every field little-endian).
struct ZipImage {
    std::string bytes;

    std::uint64_t get(std::size_t at, int size) const {
        std::uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
        return v;
    }
    void put(std::size_t at, int size, std::uint64_t v) {
        for (int i = 0; i < size; ++i) bytes.at(at + i) = static_cast<char>(v >> (8 * i));
    }
    std::size_t find(const char *signature) const {
        const std::size_t at = bytes.rfind(std::string(signature, 4));
        if (at == std::string::npos) throw std::runtime_error(std::string("no record ") + signature);
        return at;
    }
    // The end record, the ZIP64 end record and its locator.
    std::size_t end() const { return find("PK\x05\x06"); }
    std::size_t end64() const { return find("PK\x06\x06"); }
    std::size_t locator() const { return find("PK\x06\x07"); }

    // Where the directory begins and how long it is, as the archive made by zip says.
    std::uint64_t directoryOffset() const {
        const std::uint64_t plain = get(end() + 16, 4);
        return plain != 0xFFFFFFFF ? plain : get(end64() + 48, 8);
    }
    std::uint64_t directorySize() const { return get(end() + 12, 4); }
    // Where central directory entry i (from 0) begins.
    std::size_t entry(std::size_t i) const {
        std::size_t at = directoryOffset();
        for (; i > 0; --i) at += entryLength(at);
        return at;
    }
    std::size_t entryLength(std::size_t at) const {
        return 46 + get(at + 28, 2) + get(at + 30, 2) + get(at + 32, 2);
    }
    std::uint64_t localOffset(std::size_t i) const { return get(entry(i) + 42, 4); }
};

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string unreadable(const std::string &why) { return "its list of entries cannot be read (" + why + ")"; }
std::string disagrees(const std::string &why) {
    return "its list of entries disagrees with its end records (" + why + ")";
}

// A directory offset that its size, counted back from the end records, belies.
std::string misplaced(const std::string &record, std::uint64_t offset, std::uint64_t size, std::uint64_t begins) {
    return disagrees(record + " places the directory at offset " + number(offset) + ", but with its size of " +
                     number(size) + " bytes it begins at offset " + number(begins));
}

// Sets both entry counts of the plain end record, or of the ZIP64 one.
void setCounts(ZipImage &z, std::uint64_t count) {
    z.put(z.end() + 8, 2, count);
    z.put(z.end() + 10, 2, count);
}
void setCounts64(ZipImage &z, std::uint64_t count) {
    z.put(z.end64() + 24, 8, count);
    z.put(z.end64() + 32, 8, count);
}

struct EditCase {
    const char *name;
    bool zip64;  // the archive made in the ZIP64 form
    // Edits the archive; returns why mendkit refuses it, as its log says.
    std::function<std::string(const InstallTree &, ZipImage &)> edit;
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

const EditCase kEditCases[] = {
    {"FewerEntriesCounted", false,
     [](const InstallTree &, ZipImage &z) {
         setCounts(z, 2);
         return disagrees("the end record counts 2 entries, and more follow in the directory");
     }},
    {"FewerEntriesInAllThanOnTheDisk", false,
     [](const InstallTree &, ZipImage &z) {
         z.put(z.end() + 10, 2, 2);
         return disagrees("the end record counts 3 entries on its disk and 2 in all");
     }},
    {"MoreEntriesCounted", false,
     [](const InstallTree &, ZipImage &z) {
         setCounts(z, 4);
         return disagrees("the end record counts 4 entries, the directory holds 3");
     }},
    {"DirectoryLonger", false,
     [](const InstallTree &, ZipImage &z) {
         const std::uint64_t size = z.directorySize(), offset = z.directoryOffset();
         z.put(z.end() + 12, 4, size + 10);
         return misplaced("the end record", offset, size + 10, offset - 10);
     }},
    {"DirectoryShorter", false,
     [](const InstallTree &, ZipImage &z) {
         z.put(z.end() + 12, 4, z.directorySize() - 10);
         return unreadable("its central directory is damaged");
     }},
    // The directory said to begin at its second entry: as if bytes stood in front of
    // the archive, which the local headers' offsets then disprove.
    {"DirectoryWithoutItsFirstEntry", false,
     [](const InstallTree &, ZipImage &z) {
         const std::size_t first = z.entryLength(z.entry(0));
         const std::uint64_t local = z.localOffset(1);
         z.put(z.end() + 12, 4, z.directorySize() - first);
         setCounts(z, 2);
         return disagrees("entry 1 places its local header at offset " + number(local) + " (" +
                          number(local + first) + " in the file), where there is none");
     }},
    {"DirectoryPaddedToItsSize", false,
     [](const InstallTree &, ZipImage &z) {
         const std::uint64_t size = z.directorySize();
         z.put(z.end() + 12, 4, size + 10);
         z.bytes.insert(z.end(), 10, '\0');
         return disagrees("the end record gives the directory " + number(size + 10) + " bytes, its 3 entries take " +
                          number(size));
     }},
    {"DirectoryOffsetHigher", false,
     [](const InstallTree &, ZipImage &z) {
         const std::uint64_t size = z.directorySize(), offset = z.directoryOffset();
         z.put(z.end() + 16, 4, offset + 10);
         return misplaced("the end record", offset + 10, size, offset);
     }},
    {"DirectoryOffsetLower", false,
     [](const InstallTree &, ZipImage &z) {
         z.put(z.end() + 16, 4, z.directoryOffset() - 10);
         return disagrees("entry 1 places its local header at offset 0 (10 in the file), where there is none");
     }},
    {"LocalHeaderOffsetWrong", false,
     [](const InstallTree &, ZipImage &z) {
         const std::uint64_t local = z.localOffset(2) + 1;
         z.put(z.entry(2) + 42, 4, local);
         return disagrees("entry 3 places its local header at offset " + number(local) + ", where there is none");
     }},
    // A second archive, holding the link, behind a first one whose comment covers it;
    // the second's end record, the last one, claims a comment longer than the file.
    // The extractor takes the last end record.
    {"CommentRunsPastTheEnd", false,
     [](const InstallTree &tree, ZipImage &z) {
         tree.makeArchive("front.zip", {{"toolbox/orvinta/orvinta/o221.txt", "2.2.1\n"}});
         ZipImage front{tree.read("front.zip")};
         tree.remove("front.zip");
         front.put(front.end() + 20, 2, z.bytes.size());
         z.put(z.end() + 20, 2, 0xFFFF);
         z.bytes = front.bytes + z.bytes;
         return disagrees("the end record's comment of 65535 bytes runs past the end of the file");
     }},
    {"Zip64FewerEntriesCounted", true,
     [](const InstallTree &, ZipImage &z) {
         setCounts64(z, 2);
         return disagrees("the end record counts 3 entries, the ZIP64 end record 2");
     }},
    {"Zip64FewerEntriesCountedInBoth", true,
     [](const InstallTree &, ZipImage &z) {
         setCounts(z, 0xFFFF);
         setCounts64(z, 2);
         return disagrees("the ZIP64 end record counts 2 entries, and more follow in the directory");
     }},
    {"Zip64PlainSizeDisagrees", true,
     [](const InstallTree &, ZipImage &z) {
         const std::uint64_t size = z.directorySize();
         z.put(z.end() + 12, 4, size - 1);
         return disagrees("the end record gives the directory " + number(size - 1) + " bytes, the ZIP64 end record " +
                          number(size));
     }},
    {"Zip64DirectoryOffsetHigher", true,
     [](const InstallTree &, ZipImage &z) {
         const std::uint64_t size = z.directorySize(), offset = z.directoryOffset();
         z.put(z.end64() + 48, 8, offset + 10);
         return misplaced("the ZIP64 end record", offset + 10, size, offset);
     }},
    {"Zip64RecordLongerThanItIs", true,
     [](const InstallTree &, ZipImage &z) {
         const std::size_t at = z.end64();
         z.put(at + 4, 8, z.get(at + 4, 8) + 8);
         return disagrees("the ZIP64 end record at offset " + number(at) +
                          " does not end where its locator begins, at " + number(z.locator()));
     }},
    {"Zip64LocatorOffsetWrong", true,
     [](const InstallTree &, ZipImage &z) {
         z.put(z.locator() + 8, 8, z.get(z.locator() + 8, 8) + 1);
         return unreadable("no ZIP64 end of central directory");
     }},
};

const std::string kAlreadyUpdated = "Veltrane has already been updated to version 5.2.1\n";
const std::string kKgxPatched = "KGX 2.2 patched successfully to 2.2.1\n";

class MendkitArchiveDisagreesWithItsEndRecords : public ::testing::TestWithParam<EditCase> {};

// orvinta.221 would plant a link to a folder outside the installation, and kgx.221
// would write through it. The first is refused and nothing of it is extracted; the
// second writes inside the installation; the run ends as after any failed package.
TEST_P(MendkitArchiveDisagreesWithItsEndRecords, RefusedAndNothingWrittenOutside) {
    const EditCase &c = GetParam();
    HostTree h(Version::v521);
    Outside outside;
    h.tree.write("toolbox/orvinta/orvinta/Contents.vt", "Orvinta 2.2\n");
    h.tree.write("toolbox/kgx/Contents.vt", "KGX 2.2\n");
    const std::vector<std::string> options = c.zip64 ? std::vector<std::string>{"-fz"} : std::vector<std::string>{};
    h.tree.makeArchive(
        "orvinta.221",
        {{"toolbox/orvinta/orvinta/o221.txt", "2.2.1\n"}, {"toolbox/orvinta/orvinta/help.txt", "help\n"}},
        {{"toolbox/kgx/shared", outside.dir.string()}}, options);
    ZipImage z{h.tree.read("orvinta.221")};
    const std::string why = c.edit(h.tree, z);
    h.tree.remove("orvinta.221");
    h.tree.write("orvinta.221", z.bytes);
    h.tree.makeArchive("kgx.221", {{"toolbox/kgx/shared/planted.txt", "planted\n"}});

    const RunResult run = runMendkit(h.tree);
    EXPECT_EQ(run.status, kStatusPackageFailed);
    expectTranscript(run, {message(kAlreadyUpdated), message("Refusing orvinta.221: " + why + "\n"),
                           message("Unable to apply orvinta.221 patch\n"), extracted("kgx.221"),
                           message(kKgxPatched)});
    EXPECT_FALSE(h.tree.exists("toolbox/orvinta/orvinta/o221.txt"));
    EXPECT_FALSE(h.tree.exists("toolbox/orvinta/orvinta/help.txt"));
    EXPECT_TRUE(h.tree.isDirectory("toolbox/kgx/shared"));
    EXPECT_EQ(h.tree.read("toolbox/kgx/shared/planted.txt"), "planted\n");
    outside.expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Table, MendkitArchiveDisagreesWithItsEndRecords, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase> &info) { return info.param.name; });

// The host's archive refused the same way: the installed executable is put back.
TEST(MendkitArchiveDisagreesWithItsEndRecords, HostArchiveRestoresTheExecutable) {
    HostTree h(Version::v52);
    Outside outside;
    h.tree.remove("veltrane.521");
    h.tree.makeArchive("veltrane.521", {{"bin/veltrane.exe", h.newImage}, {kNewHelpPath, "new\n"}},
                       {{"toolbox/shared", outside.dir.string()}});
    ZipImage z{h.tree.read("veltrane.521")};
    setCounts(z, 2);
    h.tree.remove("veltrane.521");
    h.tree.write("veltrane.521", z.bytes);

    const RunResult run = runMendkit(h.tree);
    EXPECT_EQ(run.status, 1);
    expectTranscript(run, {message("Refusing veltrane.521: " +
                                   disagrees("the end record counts 2 entries, and more follow in the directory") +
                                   "\n"),
                           message("Unable to apply veltrane.521 patch\n"), errorLine(10)});
    EXPECT_EQ(difference(h.tree.read("bin/veltrane.exe"), h.installedImage), "");
    EXPECT_FALSE(h.tree.exists("bin/_veltrane_.exe"));
    EXPECT_FALSE(h.tree.exists(kNewHelpPath));
    EXPECT_FALSE(h.tree.exists("toolbox"));
    outside.expectUntouched();
}

}  // namespace
}  // namespace mendkit_test
