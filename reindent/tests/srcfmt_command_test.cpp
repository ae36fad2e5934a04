// The srcfmt command through the real plug-in loader: its arguments, its messages
// and what each failure leaves on disk. Files live in a fresh folder that is also
// the working directory, so names in the tests are relative, as a user types them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/runtime.h"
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
            files[name] = entry.is_symlink()     ? "<link>"
                          : entry.is_directory() ? "<dir>"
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

TEST_F(Srcfmt, WritingFailureLeavesFileAndTemporary) {
    // Small: the failure shows when the temporary file is closed. Large: while
    // lines are written.
    for (std::size_t size : {kSource.size(), 200 * kSource.size()}) {
        std::string text;
        while (text.size() < size) text += kSource;
        writeFile("a.c", text);
        fs::create_symlink("/dev/full", "a.c~");
        hostsim::CallResult r = call({"a.c"});
        EXPECT_EQ(r.error, "srcfmt: error writing 'a.c~': No space left on device") << size;
        EXPECT_EQ(listing(), (Files{{"a.c", text}, {"a.c~", "<link>"}}));
        fs::remove("a.c~");
    }
}

TEST_F(Srcfmt, WritingFailureKeepsWhatWasWritten) {
    std::string text, kept;
    while (text.size() < 100000) {
        text += kSource;
        kept += kKept;
    }
    writeFile("a.c", text);
    // The file size limit makes writes beyond it fail (EFBIG) instead of signalling.
    constexpr rlim_t kLimit = 50000;
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = kLimit;
    sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    hostsim::CallResult r = call({"a.c"});
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, handler);

    EXPECT_EQ(r.error, "srcfmt: error writing 'a.c~': File too large");
    EXPECT_EQ(readFile("a.c"), text);
    std::string temp = readFile("a.c~");
    EXPECT_EQ(temp.size(), kLimit);
    EXPECT_EQ(temp, kept.substr(0, temp.size()));
}

TEST_F(Srcfmt, ReadingFailureLeavesFileAndTemporary) {
    fs::create_directory("sub");
    hostsim::CallResult r = call({"sub"});
    EXPECT_EQ(r.error, "srcfmt: error reading 'sub': Is a directory");
    EXPECT_EQ(listing(), (Files{{"sub", "<dir>"}, {"sub~", ""}}));
}

TEST_F(Srcfmt, NamesAreCutTo255Characters) {
    fs::create_directory("sub");
    const std::string name = "sub/" + std::string(251, 'n');  // 255 characters
    writeFile(name, kSource);
    hostsim::CallResult r = call({"-nocomments", name + ".c"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile(name), kStripped);
    EXPECT_FALSE(fs::exists(name + "~"));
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

TEST_F(Srcfmt, DeletingFailureLeavesFileAndCompleteTemporary) {
    if (!AsUser::possible()) GTEST_SKIP() << "needs to run as the superuser to act as another user";
    // A folder the user cannot change, holding the file and a writable temporary
    // file that creating truncates.
    fs::create_directory("ro");
    writeFile("ro/a.c", kSource);
    writeFile("ro/a.c~", "old");
    fs::permissions("ro/a.c~", fs::perms(0666));
    fs::permissions("ro", fs::perms(0755));
    hostsim::CallResult r;
    {
        AsUser user;
        ASSERT_TRUE(user.active());
        r = call({"ro/a.c"});
    }
    EXPECT_EQ(r.error, "srcfmt: error deleting 'ro/a.c': Permission denied");
    EXPECT_EQ(readFile("ro/a.c"), kSource);
    EXPECT_EQ(readFile("ro/a.c~"), kKept);
}

TEST_F(Srcfmt, RenamingFailureLeavesTheTextInTheTemporary) {
    if (!AsUser::possible()) GTEST_SKIP() << "needs to run as the superuser to act as another user";
    // A sticky folder: the user may delete its own file but not rename the
    // superuser's temporary file, though it may write it.
    fs::create_directory("sticky");
    writeFile("sticky/a.c", kSource);
    ASSERT_EQ(chown("sticky/a.c", AsUser::kNobody, AsUser::kNobody), 0);
    writeFile("sticky/a.c~", "old");
    fs::permissions("sticky/a.c~", fs::perms(0666));
    fs::permissions("sticky", fs::perms(01777));
    hostsim::CallResult r;
    {
        AsUser user;
        ASSERT_TRUE(user.active());
        r = call({"sticky/a.c"});
    }
    EXPECT_EQ(r.error, "srcfmt: error renaming 'sticky/a.c~' to 'sticky/a.c': Operation not permitted");
    EXPECT_FALSE(fs::exists("sticky/a.c"));
    EXPECT_EQ(readFile("sticky/a.c~"), kKept);
}

}  // namespace
