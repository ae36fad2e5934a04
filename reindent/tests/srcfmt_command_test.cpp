// The srcfmt command through the real plug-in loader: its arguments, its messages
// and what each failure leaves on disk. Files live in a fresh folder that is also
// the working directory, so names in the tests are relative, as a user types them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/runtime/runtime.h"
#include "text_diff.h"

namespace {

namespace fs = std::filesystem;

const std::string kUsage = "Usage: srcfmt [-nocomments] <FileToIndent1> ... <FileToIndentN>";

// A small C file, and what it becomes with comments kept and stripped.
const std::string kSource = "int f(int x)\n{\n    /* twice */\n  return x * 2;   // doubled\n}\n";
const std::string kKept =
    "int f(int x)\n{\n  /* twice */\n  return x * 2;" + std::string(25, ' ') + "// doubled\n}\n";
const std::string kStripped = "int f(int x)\n{\n\n  return x * 2; \n}\n";

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

class Srcfmt : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/srcfmt-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::permissions(dir_, fs::perms(0755));
        previous_ = fs::current_path();
        fs::current_path(dir_);
        plugin_ = &loader_.load("srcfmt");
    }

    void TearDown() override {
        fs::current_path(previous_);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::all, ec);
        for (const auto &entry : fs::recursive_directory_iterator(dir_, ec))
            if (entry.is_directory(ec)) fs::permissions(entry.path(), fs::perms::all, ec);
        fs::remove_all(dir_, ec);
    }

    hostsim::CallResult call(const std::vector<std::string> &args, int nlhs = 0) {
        std::vector<hostsim::ArrayPtr> arrays;
        std::vector<const hxArray *> prhs;
        for (const std::string &a : args) {
            arrays.push_back(hostsim::makeText(a));
            prhs.push_back(arrays.back().get());
        }
        hostsim::CallResult r = plugin_->call(nlhs, prhs);
        EXPECT_EQ(hostsim::takeOutput(), "") << "srcfmt prints nothing";
        return r;
    }

    // Every file in the folder, with its contents (folders as "<dir>").
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(dir_)) {
            std::string name = entry.path().lexically_relative(dir_).string();
            files[name] = entry.is_symlink()        ? "<link>"
                          : entry.is_directory()    ? "<dir>"
                          : !entry.is_regular_file() ? "<special>"
                                                    : readFile(entry.path());
        }
        return files;
    }

    fs::path dir_, previous_;
    hostsim::Loader loader_{{VA_BIN_DIR}};
    hostsim::Plugin *plugin_ = nullptr;
};

using Files = std::map<std::string, std::string>;

TEST_F(Srcfmt, ReindentsEachFileInPlace) {
    writeFile("a.c", kSource);
    writeFile("b.c", "{\nx;\n}\n");
    hostsim::CallResult r = call({"a.c", "b.c"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(listing(), (Files{{"a.c", kKept}, {"b.c", "{\n  x;\n}\n"}}));
}

TEST_F(Srcfmt, NoCommentsStripsEveryFile) {
    writeFile("a.c", kSource);
    writeFile("b.c", "x; /* c */\n");
    hostsim::CallResult r = call({"-nocomments", "a.c", "b.c"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(listing(), (Files{{"a.c", kStripped}, {"b.c", "x;\n"}}));
}

// A file large enough to be re-indented on several threads: the same text as the
// file's parts one by one.
TEST_F(Srcfmt, LargeFileComesOutWhole) {
    std::string text, kept, stripped;
    while (text.size() < (3u << 20)) {
        text += kSource;
        kept += kKept;
        stripped += kStripped;
    }
    writeFile("a.c", text);
    writeFile("b.c", text);
    ASSERT_TRUE(call({"a.c"}).ok);
    ASSERT_TRUE(call({"-nocomments", "b.c"}).ok);
    EXPECT_TRUE(reindent_test::sameText(readFile("a.c"), kept));
    EXPECT_TRUE(reindent_test::sameText(readFile("b.c"), stripped));
    EXPECT_FALSE(fs::exists("a.c~") || fs::exists("b.c~"));
}

TEST_F(Srcfmt, StripFlagStartsClearAtEveryCall) {
    writeFile("a.c", kSource);
    ASSERT_TRUE(call({"-nocomments", "a.c"}).ok);
    writeFile("b.c", kSource);
    ASSERT_TRUE(call({"b.c"}).ok);
    EXPECT_EQ(readFile("b.c"), kKept);
}

TEST_F(Srcfmt, WrongCallsReportUsageAndTouchNothing) {
    writeFile("a.c", kSource);
    writeFile("-nocomments", kSource);
    const std::vector<std::vector<std::string>> calls = {{}, {"-nocomments"}};
    for (const auto &args : calls) {
        hostsim::CallResult r = call(args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, kUsage);
    }
    hostsim::CallResult r = call({"a.c"}, 1);  // a result requested
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kUsage);
    EXPECT_EQ(listing(), (Files{{"a.c", kSource}, {"-nocomments", kSource}}));
}

TEST_F(Srcfmt, OptionOnlyCountsFirstAndExactly) {
    writeFile("a.c", kSource);
    hostsim::CallResult r = call({"a.c", "-nocomments"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "srcfmt: error opening '-nocomments': No such file or directory");
    EXPECT_EQ(readFile("a.c"), kKept) << "the file before the failing one is done";

    // In second place an existing file of that name is simply re-indented.
    writeFile("-nocomments", "{\nx;\n}\n");
    writeFile("b.c", kSource);
    ASSERT_TRUE(call({"b.c", "-nocomments"}).ok);
    EXPECT_EQ(readFile("-nocomments"), "{\n  x;\n}\n");
    EXPECT_EQ(readFile("b.c"), kKept);

    // Not the option: case and extra characters count.
    r = call({"-NOCOMMENTS", "b.c"});
    EXPECT_EQ(r.error, "srcfmt: error opening '-NOCOMMENTS': No such file or directory");
}

TEST_F(Srcfmt, OpeningFailureStopsBeforeLaterFiles) {
    writeFile("a.c", kSource);
    writeFile("c.c", kSource);
    hostsim::CallResult r = call({"a.c", "missing.c", "c.c"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "srcfmt: error opening 'missing.c': No such file or directory");
    EXPECT_EQ(listing(), (Files{{"a.c", kKept}, {"c.c", kSource}}));
}

TEST_F(Srcfmt, CreatingFailureLeavesNothingChanged) {
    writeFile("a.c", kSource);
    fs::create_directory("a.c~");
    hostsim::CallResult r = call({"a.c"});
    EXPECT_EQ(r.error, "srcfmt: error creating 'a.c~': Is a directory");
    EXPECT_EQ(listing(), (Files{{"a.c", kSource}, {"a.c~", "<dir>"}}));
}

// What a link or a special file at the temporary name points to or stands for is
// never written: the name is refused and every file stays as it was.
TEST_F(Srcfmt, TemporaryNameThatIsNotARegularFileIsRefused) {
    struct Case {
        const char *name;
        void (*plant)();
        const char *reason;
        Files after;
    };
    const Case cases[] = {
        {"link to another file", [] { fs::create_symlink("victim.txt", "a.c~"); }, "Is a symbolic link",
         {{"a.c", kSource}, {"a.c~", "<link>"}, {"victim.txt", "victim\n"}}},
        {"link to the file", [] { fs::create_symlink("a.c", "a.c~"); }, "Is a symbolic link",
         {{"a.c", kSource}, {"a.c~", "<link>"}, {"victim.txt", "victim\n"}}},
        {"link to nothing yet", [] { fs::create_symlink("created.txt", "a.c~"); }, "Is a symbolic link",
         {{"a.c", kSource}, {"a.c~", "<link>"}, {"victim.txt", "victim\n"}}},
        {"link to a device", [] { fs::create_symlink("/dev/full", "a.c~"); }, "Is a symbolic link",
         {{"a.c", kSource}, {"a.c~", "<link>"}, {"victim.txt", "victim\n"}}},
        {"second name of the file", [] { fs::create_hard_link("a.c", "a.c~"); }, "Is a link to the file itself",
         {{"a.c", kSource}, {"a.c~", kSource}, {"victim.txt", "victim\n"}}},
        {"second name of another file", [] { fs::create_hard_link("victim.txt", "a.c~"); },
         "Is a hard link to another file", {{"a.c", kSource}, {"a.c~", "victim\n"}, {"victim.txt", "victim\n"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("a.c", kSource);
        writeFile("victim.txt", "victim\n");
        c.plant();
        hostsim::CallResult r = call({"a.c"});
        EXPECT_EQ(r.error, std::string("srcfmt: error creating 'a.c~': ") + c.reason);
        EXPECT_EQ(listing(), c.after);
        fs::remove_all("a.c~");
    }
}

// The file named through a link to the temporary name: emptying the one would empty
// the other.
TEST_F(Srcfmt, FileThatIsALinkToItsTemporaryNameIsRefused) {
    writeFile("a.c~", kSource);
    fs::create_symlink("a.c~", "a.c");
    hostsim::CallResult r = call({"a.c"});
    EXPECT_EQ(r.error, "srcfmt: error creating 'a.c~': Is a link to the file itself");
    EXPECT_EQ(listing(), (Files{{"a.c", "<link>"}, {"a.c~", kSource}}));
}

// A device node made for the test (never one in /dev): a character device standing
// for the null device, which swallows what is written to it.
bool makeNullDevice(const char *name) { return mknod(name, S_IFCHR | 0666, makedev(1, 3)) == 0; }

TEST_F(Srcfmt, DeviceNodesAreRefusedAndLeftAlone) {
    if (!makeNullDevice("n")) GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    writeFile("a.c", kSource);
    ASSERT_TRUE(makeNullDevice("a.c~"));
    hostsim::CallResult r = call({"n"});
    EXPECT_EQ(r.error, "srcfmt: error opening 'n': Not a regular file");
    r = call({"a.c"});
    EXPECT_EQ(r.error, "srcfmt: error creating 'a.c~': Not a regular file");
    EXPECT_EQ(listing(), (Files{{"a.c", kSource}, {"a.c~", "<special>"}, {"n", "<special>"}}));
    EXPECT_TRUE(fs::is_character_file("n") && fs::is_character_file("a.c~"));
}

TEST_F(Srcfmt, FoldersAreRefusedAndLeftAlone) {
    fs::create_directory("sub");
    fs::create_directory_symlink("sub", "link");
    for (const char *name : {"sub", "link"}) {
        hostsim::CallResult r = call({name});
        EXPECT_EQ(r.error, std::string("srcfmt: error opening '") + name + "': Is a directory");
    }
    EXPECT_EQ(listing(), (Files{{"sub", "<dir>"}, {"link", "<link>"}}));
}

// Another run works on the file while it holds the lock on the temporary file.
TEST_F(Srcfmt, FileInTheWorksOfAnotherRunIsRefused) {
    writeFile("a.c", kSource);
    writeFile("a.c~", "half written by another run");
    const int held = open("a.c~", O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    hostsim::CallResult r = call({"a.c"});
    close(held);
    EXPECT_EQ(r.error, "srcfmt: error creating 'a.c~': Locked by another run");
    EXPECT_EQ(listing(), (Files{{"a.c", kSource}, {"a.c~", "half written by another run"}}));

    // Once the other run is gone, its left-over is simply written over.
    ASSERT_TRUE(call({"a.c"}).ok);
    EXPECT_EQ(listing(), (Files{{"a.c", kKept}}));
}

// A file size limit makes writes beyond it fail with EFBIG; the command reports it
// as a write failure instead of being ended by the signal that comes with it, and
// leaves the signal's handling as it found it. Small: the failure shows when the
// temporary file is closed. Large: while lines are written.
TEST_F(Srcfmt, WritingFailureKeepsWhatWasWritten) {
    struct Case {
        std::size_t size;
        rlim_t limit;
    };
    for (const Case c : {Case{kSource.size(), 10}, Case{100000, 50000}}) {
        std::string text, kept;
        while (text.size() < c.size) {
            text += kSource;
            kept += kKept;
        }
        writeFile("a.c", text);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = c.limit;
        ASSERT_EQ(signal(SIGXFSZ, SIG_DFL), SIG_DFL);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        hostsim::CallResult r = call({"a.c"});
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(signal(SIGXFSZ, SIG_DFL), SIG_DFL) << "the signal's handling is restored";

        EXPECT_EQ(r.error, "srcfmt: error writing 'a.c~': File too large") << c.size;
        EXPECT_EQ(readFile("a.c"), text);
        std::string temp = readFile("a.c~");
        EXPECT_EQ(temp.size(), c.limit);
        EXPECT_EQ(temp, kept.substr(0, temp.size()));
        fs::remove("a.c~");
    }
}

// A file whose reading fails: the system's view of this process's memory, which has
// nothing at the offset reading starts from.
TEST_F(Srcfmt, ReadingFailureLeavesFileAndTemporary) {
    fs::create_symlink("/proc/self/mem", "m.c");
    hostsim::CallResult r = call({"m.c"});
    EXPECT_EQ(r.error, "srcfmt: error reading 'm.c': Input/output error");
    EXPECT_EQ(listing(), (Files{{"m.c", "<link>"}, {"m.c~", ""}}));
}

// A name fits whole in 255 characters or is refused before anything is opened: its
// first 255 characters would name another file. The folder's name is 200
// characters long, so that both files can exist.
TEST_F(Srcfmt, NamesThatDoNotFitWholeAreRefused) {
    const std::string folder(200, 'd');
    fs::create_directory(folder);
    struct Case {
        std::size_t baseLength;  // of the name in the folder, before ".c"
        bool refused;
    };
    for (const Case c : {Case{52, false}, Case{53, true}, Case{54, true}, Case{300, true}}) {
        SCOPED_TRACE(c.baseLength);
        const std::string base = folder + "/" + std::string(c.baseLength, 'n');
        const std::string name = base + ".c";
        const std::string cut = name.substr(0, 255);  // what a name cut to 255 characters names
        if (c.baseLength < 200) writeFile(cut, kSource);
        if (c.baseLength < 200) writeFile(name, kSource);
        hostsim::CallResult r = call({"-nocomments", name});
        if (!c.refused) {
            ASSERT_EQ(name.size(), 255u);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(listing(), (Files{{folder, "<dir>"}, {name, kStripped}}));
        } else {
            EXPECT_EQ(r.error, "srcfmt: error opening '" + name + "': File name too long");
            Files left{{folder, "<dir>"}};
            if (c.baseLength < 200) left = {{folder, "<dir>"}, {cut, kSource}, {name, kSource}};
            EXPECT_EQ(listing(), left) << "nothing changed, no temporary file";
        }
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
}

// Deleting and renaming fail on permissions, which the superuser does not meet:
// for those tests the process acts as an ordinary user for the call.
class AsUser {
public:
    static constexpr uid_t kNobody = 65534;
    static bool possible() { return geteuid() == 0; }
    AsUser() { active_ = possible() && seteuid(kNobody) == 0; }
    ~AsUser() {
        if (active_) {
            EXPECT_EQ(seteuid(0), 0);
        }
    }
    bool active() const { return active_; }

private:
    bool active_ = false;
};

// The rename is the one step that replaces the file: when it fails, the file is as it
// was and the temporary file holds the whole re-indented text.
TEST_F(Srcfmt, RenamingFailureLeavesFileAndCompleteTemporary) {
    if (!AsUser::possible()) GTEST_SKIP() << "needs to run as the superuser to act as another user";
    struct Case {
        const char *name;
        const char *folder;
        fs::perms folderPerms;
        const char *reason;
    };
    const Case cases[] = {
        // A folder the user cannot change, holding a temporary file of the user's own.
        {"read-only folder", "ro", fs::perms(0755), "Permission denied"},
        // A sticky folder: the user may not replace the superuser's file in it.
        {"sticky folder", "sticky", fs::perms(01777), "Operation not permitted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.folder) + "/a.c", temp = file + "~";
        fs::create_directory(c.folder);
        writeFile(file, kSource);
        fs::permissions(file, fs::perms(0644));
        writeFile(temp, "old");
        ASSERT_EQ(chown(temp.c_str(), AsUser::kNobody, AsUser::kNobody), 0);
        fs::permissions(c.folder, c.folderPerms);
        hostsim::CallResult r;
        {
            AsUser user;
            ASSERT_TRUE(user.active());
            r = call({file});
        }
        EXPECT_EQ(r.error, "srcfmt: error renaming '" + temp + "' to '" + file + "': " + c.reason);
        EXPECT_EQ(readFile(file), kSource);
        EXPECT_EQ(readFile(temp), kKept);
    }
}

// The file is replaced, but keeps its permission bits, its owner and its group.
TEST_F(Srcfmt, ReindentedFileKeepsPermissionsAndOwner) {
    struct Case {
        unsigned mode;
        uid_t owner;
        gid_t group;
    };
    const Case cases[] = {{0600, 0, 0}, {0640, 1234, 5678}, {0755, 0, 100}, {0444, 42, 42}, {04750, 1234, 0}};
    const mode_t umaskBefore = umask(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        writeFile("a.c", kSource);
        ASSERT_EQ(chown("a.c", c.owner, c.group), 0);
        ASSERT_EQ(chmod("a.c", c.mode), 0);
        hostsim::CallResult r = call({"a.c"});
        ASSERT_TRUE(r.ok) << r.error;
        struct stat after;
        ASSERT_EQ(stat("a.c", &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(listing(), (Files{{"a.c", kKept}}));
    }
    umask(umaskBefore);
}

// Run by another user, the file cannot keep its owner, nor a group the user is not in:
// its permissions are narrowed so that nobody can read it who could not before.
TEST_F(Srcfmt, ReindentedFileNeverBecomesReadableByMore) {
    if (!AsUser::possible()) GTEST_SKIP() << "needs to run as the superuser to act as another user";
    // A group this process is not a member of.
    constexpr gid_t kForeignGroup = 4242;
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)) + 1);
    groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    ASSERT_EQ(std::count(groups.begin(), groups.end(), kForeignGroup), 0);
    ASSERT_NE(getegid(), kForeignGroup);

    struct Case {
        unsigned before, after;
    };
    // Readable by others but not by its group: the group's members become others.
    // Readable by all: it stays so.
    for (const Case c : {Case{0604, 0600}, Case{0644, 0644}, Case{0666, 0666}}) {
        SCOPED_TRACE(c.before);
        fs::create_directory("open");
        fs::permissions("open", fs::perms(0777));
        writeFile("open/a.c", kSource);
        ASSERT_EQ(chown("open/a.c", 0, kForeignGroup), 0);
        ASSERT_EQ(chmod("open/a.c", c.before), 0);
        hostsim::CallResult r;
        {
            AsUser user;
            ASSERT_TRUE(user.active());
            r = call({"open/a.c"});
        }
        ASSERT_TRUE(r.ok) << r.error;
        struct stat after;
        ASSERT_EQ(stat("open/a.c", &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.after);
        EXPECT_EQ(after.st_uid, AsUser::kNobody);
        EXPECT_EQ(readFile("open/a.c"), kKept);
        EXPECT_FALSE(fs::exists("open/a.c~"));
        fs::remove_all("open");
    }
}

// A temporary file left by another user cannot be given the original's permissions,
// so it is not used: nothing changes.
TEST_F(Srcfmt, TemporaryFileOfAnotherUserIsRefused) {
    if (!AsUser::possible()) GTEST_SKIP() << "needs to run as the superuser to act as another user";
    fs::create_directory("open");
    fs::permissions("open", fs::perms(0777));
    writeFile("open/a.c", kSource);
    writeFile("open/a.c~", "someone else's");
    fs::permissions("open/a.c~", fs::perms(0666));
    hostsim::CallResult r;
    {
        AsUser user;
        ASSERT_TRUE(user.active());
        r = call({"open/a.c"});
    }
    EXPECT_EQ(r.error, "srcfmt: error creating 'open/a.c~': Operation not permitted");
    EXPECT_EQ(readFile("open/a.c"), kSource);
    EXPECT_EQ(readFile("open/a.c~"), "someone else's");
}

}  // namespace
