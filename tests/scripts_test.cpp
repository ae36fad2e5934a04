// The project's own scripts as a newcomer meets them: ./veltrane's first build and
// what it shows of a build, and ./test's last line and job count. Each runs as a copy
// in a folder of its own, with stand-ins for cmake and ctest first on the PATH that
// note how they were called and say what a build says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/terminal.h"

namespace {

namespace fs = std::filesystem;

// What a build prints, and on FAKE_FAIL its error.
const char *const kFakeCmake = R"(#!/bin/sh
echo "cmake $*" >> "$FAKE_CALLS"
case "$1" in
  --preset)
    case " $FAKE_FAIL " in *" configure-$2 "*) echo "CMake Error: no compiler"; exit 1;; esac
    mkdir -p "$FAKE_ROOT/build/native" && : > "$FAKE_ROOT/build/native/CMakeCache.txt"
    echo "-- Configuring done"; exit 0;;
  --build)
    [ "$2" = --preset ] && case " $FAKE_FAIL " in *" build-$3 "*) exit 2;; esac
    [ "$2" = --preset ] && exit 0
    echo "[ 10%] Building CXX object a.o"
    echo "[ 50%] Building CXX object b.o"
    if [ -n "$FAKE_FAIL" ]; then
      echo "b.cpp: In function 'int main()':"
      echo "b.cpp:3:5: error: 'x' was not declared in this scope"
      echo "    3 |     x = 1;"
      echo "      |     ^"
      echo "[ 60%] Building CXX object c.o"
      echo "gmake: *** [Makefile:101: all] Error 2"
      exit 2
    fi
    mkdir -p "$2/bin" && printf '#!/bin/sh\necho "veltrane $*"\n' > "$2/bin/veltrane" && chmod +x "$2/bin/veltrane"
    echo "[100%] Built target veltrane"; exit 0;;
esac
exit 3
)";

// The preset is the second argument, as in "ctest --preset m32 -j 2", so the word tests-m32 in
// FAKE_FAIL makes that run exit 8. The spaces put around both sides make the match a whole word.
const char *const kFakeCtest = R"(#!/bin/sh
echo "ctest $*" >> "$FAKE_CALLS"
case " $FAKE_FAIL " in *" tests-$2 "*) echo "50% tests passed, 1 tests failed out of 2"; exit 8;; esac
echo "100% tests passed, 0 tests failed out of 2"
)";

class Scripts : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and dir_ takes it only after success. If it fails, dir_ stays empty and TearDown
        // has nothing to remove.
        std::string pattern = (fs::temp_directory_path() / "scripts-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "root");
        fs::create_directories(dir_ / "fake");
        fs::create_directories(dir_ / "root/bench/colour");
        // The bench folder already exists by now, made as the parent of bench/colour. copy_file
        // carries the permissions along, so the copies stay executable.
        for (const char *script : {"veltrane", "test", "bench/run"})
            fs::copy_file(fs::path(VA_SOURCE_DIR) / script, dir_ / "root" / script);
        // A benchmark topic whose reporter writes colour codes wherever it writes.
        install("../root/bench/colour/run", "#!/bin/sh\nprintf '\\033[32mBM_x\\033[0m 12 ns\\n'\n");
        install("cmake", kFakeCmake);
        install("ctest", kFakeCtest);
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Writes an executable script. The name is relative to fake, so one that starts with ../root/
    // lands among the copied scripts instead. The stream is a temporary that closes at the end of
    // its statement, so the text is complete before the file can be run.
    void install(const std::string &name, const char *text) {
        const fs::path path = dir_ / "fake" / name;
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }

    hostsim::Environment environment(const std::string &fail, const std::string &jobs) const {
        hostsim::Environment env = {{"PATH", (dir_ / "fake").string() + ":" + std::getenv("PATH")},
                                    {"FAKE_CALLS", calls()},
                                    {"FAKE_ROOT", (dir_ / "root").string()},
                                    {"FAKE_FAIL", fail}};
        if (!jobs.empty()) env.push_back({"JOBS", jobs});
        return env;
    }

    // ./SCRIPT ARGS... in the copy, told to fail where fail says.
    hostsim::ProcessResult run(const std::string &script, std::vector<std::string> args, const std::string &fail = "",
                               const std::string &jobs = "") {
        const std::string path = (dir_ / "root" / script).string();
        // The path goes in front as argv[0], so callers pass only the script's own arguments.
        args.insert(args.begin(), path);
        return hostsim::runProcess(path, args, (dir_ / "root").string(), environment(fail, jobs), "", 60);
    }

    std::string calls() const { return (dir_ / "calls").string(); }
    std::string callsMade() const {
        std::ifstream in(calls());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
};

const char *const kFirstRun = "building veltrane and its plug-ins (first run, about a minute)...\n";

// Drops the newlines at the end, then takes what follows the last newline before them. For
// "a\nb\n", end is 2 and start is 1, so the result is one character from index 2, "b". Text
// without a newline comes back whole. For empty text end is npos, and the length wraps round to 0.
std::string lastLine(const std::string &text) {
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST_F(Scripts, TheFirstVeltraneSaysItBuildsThenRunsAndLaterOnesBuildNothing) {
    hostsim::ProcessResult r = run("veltrane", {"sim", "m.json"}, "", "3");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "veltrane sim m.json\n") << "standard output is the command's alone";
    EXPECT_EQ(r.err, kFirstRun) << "the build's progress only on a terminal";
    EXPECT_NE(callsMade().find("--build " + (dir_ / "root/build/native").string() + " -j 3"), std::string::npos)
        << callsMade();

    // The second run must leave the log exactly as it is here, so even a repeated configure step
    // would fail the comparison.
    const std::string before = callsMade();
    r = run("veltrane", {"info", "kqvo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "veltrane info kqvo\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(callsMade(), before) << "nothing changed, so nothing is built";
}

TEST_F(Scripts, AFailedBuildShowsItsErrorLinesOnly) {
    // "yes" names no configure step, so configuring succeeds and only the build by folder fails,
    // with exit 2. The script is expected to turn that into its own status 1.
    hostsim::ProcessResult r = run("veltrane", {"sim", "m.json"}, "yes");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string log = (dir_ / "root/build/native/.veltrane-build.log").string();
    EXPECT_EQ(r.err, std::string(kFirstRun) +
                         "b.cpp:3:5: error: 'x' was not declared in this scope\n"
                         "    3 |     x = 1;\n"
                         "      |     ^\n"
                         "gmake: *** [Makefile:101: all] Error 2\n"
                         "veltrane: the build failed; its whole output is in " + log + "\n");
    // The progress line after the error is missing from standard error, so finding it here shows
    // that the log holds the unfiltered output.
    std::ifstream in(log);
    std::stringstream whole;
    whole << in.rdbuf();
    EXPECT_NE(whole.str().find("[ 60%] Building CXX object c.o"), std::string::npos);
}

TEST_F(Scripts, OnATerminalTheBuildShowsItsProgressOnOneLine) {
    const std::string path = (dir_ / "root/veltrane").string();
    hostsim::ProcessResult r =
        hostsim::runWithTerminal(path, {path, "sim", "m.json"}, (dir_ / "root").string(), environment("", ""), 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "veltrane sim m.json\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(r.err.rfind(kFirstRun, 0), 0u) << r.err;
    const std::string progress = r.err.substr(std::string(kFirstRun).size());
    // \r returns to the first column and \033[K erases to the end of the line, so each progress
    // line wipes the one before it, and a shorter line leaves no remains of a longer one.
    EXPECT_NE(progress.find("\r\033[K[ 10%] Building CXX object a.o\r\033[K[ 50%] Building CXX object b.o"),
              std::string::npos)
        << progress;
    EXPECT_EQ(progress.find('\n'), std::string::npos) << "each line over the last";
    EXPECT_EQ(progress.substr(progress.size() - 4), "\r\033[K") << "cleared at the end";
}

TEST_F(Scripts, TestEndsWithOneLineNamingEachBuildAndItsResult) {
    hostsim::ProcessResult r = run("test", {}, "", "2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lastLine(r.out), "test: native passed, m32 passed, asan passed, clang passed");
    for (const char *preset : {"native", "m32", "asan", "clang"}) {
        EXPECT_NE(callsMade().find(std::string("cmake --build --preset ") + preset + " -j 2"), std::string::npos) << preset;
        EXPECT_NE(callsMade().find(std::string("ctest --preset ") + preset + " -j 2"), std::string::npos) << preset;
    }

    // Three presets fail, each at a different step, while native passes. The expected line
    // therefore shows that the script goes on after a failure and names the step that stopped each
    // preset.
    r = run("test", {}, "tests-m32 build-clang configure-asan", "2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.out), "test: native passed, m32 FAILED (tests), asan FAILED (configure), clang FAILED (build)");

    // A bad JOBS value gives status 2, apart from the 1 of a failed build or test run.
    r = run("test", {}, "", "many");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "test: JOBS must be a number of parallel jobs, 1 or more, not 'many'\n");
}

TEST_F(Scripts, BenchWritesColourOnlyOnATerminal) {
    // The topic's script prints its colour codes unconditionally, so their absence here means
    // bench/run removed them for a pipe.
    hostsim::ProcessResult r = run("bench/run", {"colour"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "== colour\nBM_x 12 ns\n");

    const std::string path = (dir_ / "root/bench/run").string();
    r = hostsim::runWithTerminal(path, {path, "colour"}, (dir_ / "root").string(), environment("", ""), 60,
                                 hostsim::OnTerminal::outputAndError);
    ASSERT_EQ(r.status, 0) << r.err;
    // With both streams on the terminal, everything arrives in err, heading included.
    EXPECT_EQ(r.err, "== colour\n\033[32mBM_x\033[0m 12 ns\n");
}

}  // namespace
