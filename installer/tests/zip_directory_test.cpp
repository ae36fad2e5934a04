// The reader of a ZIP archive's list of entries, on archives made with the real zip,
// and the rule for which entries mendkit refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "installer/file_io.h"
#include "installer/tests/install_tree.h"
#include "installer/zip_directory.h"

namespace mendkit_test {
namespace {

using mendkit::ZipEntry;

struct Listing {
    mendkit::ZipListing listing = mendkit::ZipListing::unreadable;
    bool readable = false;
    std::string why;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a link
};

Listing list(const InstallTree &tree, const std::string &archive) {
    Listing l;
    std::FILE *file = mendkit::io::openFile(tree.path(archive).c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + archive);
    std::vector<ZipEntry> entries;
    l.listing = mendkit::readZipEntries(file, entries, l.why);
    l.readable = l.listing == mendkit::ZipListing::whole;
    mendkit::io::closeFile(file);
    for (const ZipEntry &e : entries) l.entries.emplace_back(e.name, e.isLink);
    return l;
}

// zip run in the tree's folder on files already there.
void zip(const InstallTree &tree, std::vector<std::string> args) {
    // The first argument is the program's own name, as argv[0]; -q silences zip and -X leaves out
    // extra file attributes.
    args.insert(args.begin(), {"zip", "-q", "-X"});
    const hostsim::ProcessResult r = hostsim::runProcess(MENDKIT_ZIP, args, tree.root());
    // A failed assertion leaves only this helper, not the test that called it; the test then goes
    // on and fails at its own checks.
    ASSERT_EQ(r.status, 0) << r.err;
}

// A name ending in a slash stands for a directory and has no contents.
const Entries kFiles = {{"bin/veltrane.exe", "new executable\n"}, {"help/", ""}, {"help/whatsnew.txt", "new\n"}};

using Names = std::vector<std::pair<std::string, bool>>;
// Must keep the order of kFiles, because the lists are compared element by element.
const Names kFileNames = {{"bin/veltrane.exe", false}, {"help/", false}, {"help/whatsnew.txt", false}};

TEST(ZipDirectory, ListsEveryEntryInOrder) {
    InstallTree tree;
    tree.makeArchive("a.zip", kFiles);
    const Listing l = list(tree, "a.zip");
    ASSERT_TRUE(l.readable) << l.why;
    EXPECT_EQ(l.entries, kFileNames);
}

TEST(ZipDirectory, TellsLinksFromFiles) {
    InstallTree tree;
    tree.makeArchive("a.zip", {{"bin/veltrane.exe", "x"}}, {{"bin/tool.exe", "/etc/passwd"}, {"lib", "../.."}});
    const Listing l = list(tree, "a.zip");
    ASSERT_TRUE(l.readable) << l.why;
    // The links come after the plain file, and only the flag tells them apart: where a link points
    // plays no part in the listing.
    EXPECT_EQ(l.entries, (Names{{"bin/veltrane.exe", false}, {"bin/tool.exe", true}, {"lib", true}}));

    // Without --symlinks zip stores what a link points to, as a plain file.
    tree.write("target.txt", "target\n");
    std::filesystem::create_symlink("target.txt", tree.path("link.txt"));
    zip(tree, {"followed.zip", "link.txt"});
    // Readability needs no check of its own here, as a failed read would leave the list without
    // link.txt.
    EXPECT_EQ(list(tree, "followed.zip").entries, (Names{{"link.txt", false}}));
}

// The ZIP64 form (forced here, as zip uses it for very large archives), and bytes in
// front of the archive (a self-extracting stub).
TEST(ZipDirectory, ReadsZip64AndArchivesBehindAStub) {
    InstallTree tree;
    for (const auto &[name, contents] : kFiles) {
        // zip takes its input from the disk, so the entries are first laid out in the tree,
        // directories apart from files.
        if (name.back() == '/')
            tree.makeDirectory(name);
        else
            tree.write(name, contents);
    }
    // The names are given in the order of kFiles, which the comparison with kFileNames relies on.
    // Without -r, "help/" adds the directory alone, so whatsnew.txt has to be named as well.
    zip(tree, {"-fz", "z64.zip", "bin/veltrane.exe", "help/", "help/whatsnew.txt"});
    Listing l = list(tree, "z64.zip");
    ASSERT_TRUE(l.readable) << l.why;
    EXPECT_EQ(l.entries, kFileNames);

    tree.makeArchive("a.zip", kFiles);
    // The stub shifts everything by 5000 bytes while the offsets stored in the archive stay as
    // they were, so the listing is right only if the directory is located from the end of the
    // file.
    tree.write("stub.zip", std::string(5000, 'S') + tree.read("a.zip"));
    l = list(tree, "stub.zip");
    ASSERT_TRUE(l.readable) << l.why;
    EXPECT_EQ(l.entries, kFileNames);
}

TEST(ZipDirectory, ReportsWhatIsNotAReadableArchive) {
    InstallTree tree;
    tree.makeArchive("a.zip", kFiles);
    const std::string good = tree.read("a.zip");
    const std::string directory = "PK\x01\x02";
    const std::size_t directoryAt = good.find(directory);
    ASSERT_NE(directoryAt, std::string::npos);
    std::string damaged = good;
    damaged[directoryAt + 1] = 'X';
    const std::pair<std::string, std::string> cases[] = {
        {"", "no end of central directory"},
        {"this is not an archive\n", "no end of central directory"},
        {good.substr(0, good.size() - 10), "no end of central directory"},
        {good.substr(directoryAt + 10), "its central directory is cut short"},
        {damaged, "its central directory is damaged"},
    };
    for (const auto &[bytes, why] : cases) {
        tree.write("bad.zip", bytes);
        const Listing l = list(tree, "bad.zip");
        EXPECT_EQ(l.listing, mendkit::ZipListing::unreadable) << why;
        EXPECT_EQ(l.why, why);
    }
}

TEST(ZipDirectory, RefusesLinksAbsolutePathsAndPathsUpward) {
    // A null reason means the entry may be extracted. The accepted names include dots that do not
    // make up a whole ".." component.
    const std::pair<ZipEntry, const char *> cases[] = {
        {{"bin/veltrane.exe", false}, nullptr},
        {{"help/", false}, nullptr},
        {{"a/..b/c..", false}, nullptr},
        {{"...", false}, nullptr},
        {{"bin/veltrane.exe", true}, "is a symbolic link"},
        {{"/etc/passwd", false}, "is an absolute path"},
        {{"\\windows\\system", false}, "is an absolute path"},
        {{"..", false}, "has a \"..\" component"},
        {{"../outside", false}, "has a \"..\" component"},
        {{"bin/../../outside", false}, "has a \"..\" component"},
        {{"bin\\..\\..\\outside", false}, "has a \"..\" component"},
        {{"bin/..", false}, "has a \"..\" component"},
    };
    for (const auto &[entry, why] : cases) {
        // Null is turned into an empty string on both sides, because a std::string must not be
        // built from a null pointer.
        const char *refused = mendkit::refusal(entry);
        EXPECT_EQ(refused ? std::string(refused) : "", why ? std::string(why) : "") << entry.name;
    }
}

}  // namespace
}  // namespace mendkit_test
