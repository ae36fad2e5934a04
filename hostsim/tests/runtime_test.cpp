// The stand-in host's runtime, through a real plug-in that makes the host calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/hx.h"
#include "hostsim/runtime/array.h"
#include "hostsim/runtime/runtime.h"

using namespace hostsim;

namespace {

// Each test gets its own Loader and a newly loaded testhost, so locks and the plug-in's call
// counter do not carry over.
struct Runtime : ::testing::Test {
    Loader loader{{VA_BIN_DIR}};
    // Must stay below loader: members are initialised in the order they are declared.
    Plugin &host = loader.load("testhost");
    // Drops text left from before, so that a test reads back only what its own calls print.
    void SetUp() override { takeOutput(); }

    // args owns the arrays until run returns, so the bare pointers in prhs stay valid throughout
    // the call.
    CallResult run(std::vector<ArrayPtr> args, int nlhs = 0) {
        std::vector<const hxArray *> prhs;
        for (auto &a : args) prhs.push_back(a.get());
        return host.call(nlhs, prhs);
    }
    // Forwards each pointer into the vector; an initializer list would have to copy them.
    template <typename... A>
    static std::vector<ArrayPtr> args(A &&...a) {
        std::vector<ArrayPtr> v;
        (v.push_back(std::forward<A>(a)), ...);
        return v;
    }
};

TEST_F(Runtime, GetStringCopiesWhatFitsAndSaysWhenItCut) {
    struct Case {
        ArrayPtr array;
        double len;
        const char *expected;
    };
    // The plug-in fills its buffer with '#' and keeps one byte beyond len, so a changed guard
    // shows a write past the end. For a length of 0 it passes a null buffer.
    Case cases[] = {
        {makeText("abc"), 4, "result=0 text=[abc] guard=#\n"},  // fits with its terminator
        {makeText("abcd"), 4, "result=1 text=[abc] guard=#\n"}, // cut to buflen - 1
        {makeText(""), 1, "result=0 text=[] guard=#\n"},
        {makeScalar(5), 4, "result=1 text=[] guard=#\n"},       // not text: empty, failure
        {makeText("abc"), 0, "result=1 text=[] guard=#\n"},     // no room: nothing written
    };
    for (Case &c : cases) {
        CallResult r = run(args(makeText("string"), std::move(c.array), makeScalar(c.len)));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(takeOutput(), c.expected);
    }
}

// The plug-in takes a block just before it raises the error and never frees it, so a count of 0
// shows that the host did.
TEST_F(Runtime, ErrorTextUnwindsToTheCallerAndReleasesTheCallsBlocks) {
    CallResult r = run(args(makeText("error"), makeText("Number of channels must be 1")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Number of channels must be 1");
    EXPECT_TRUE(r.outputs.empty());
    EXPECT_EQ(liveCallocBlocks(), 0u);
}

TEST_F(Runtime, CallocBlocksLiveUntilTheCallReturns) {
    ASSERT_TRUE(run(args(makeText("calloc"), makeScalar(5))).ok);
    EXPECT_EQ(takeOutput(), "got 5 of 5\n");
    EXPECT_EQ(liveCallocBlocks(), 0u);
}

// A step's host call keeps the containment of a call: the blocks it made are gone when
// it returns or unwinds, and an error text comes back with false.
TEST_F(Runtime, HostCallReleasesItsBlocksAndReportsAnErrorText) {
    struct Case {
        ArrayPtr what, arg;
        bool returned;
        const char *error, *printed;
    };
    Case cases[] = {
        {makeText("calloc"), makeScalar(5), true, "", "got 5 of 5\n"},
        {makeText("error"), makeText("Stop here"), false, "Stop here", ""},
        {makeText("throw"), makeEmpty(), false, "plug-in testhost let an exception escape: escaped", ""},
    };
    for (Case &c : cases) {
        ArrayPtr none = makeEmpty();
        const hxArray *prhs[4] = {c.what.get(), c.arg.get(), none.get(), none.get()};
        hxArray *plhs[2] = {nullptr, nullptr};
        std::string error;
        EXPECT_EQ(host.hostCall(plhs, prhs, error), c.returned) << format(c.what.get());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(takeOutput(), c.printed);
        EXPECT_EQ(liveCallocBlocks(), 0u);
    }
}

// The plug-in counts the results that are not null, so 3 of 4 means that exactly one call was
// refused.
TEST_F(Runtime, CallocCanBeMadeToFail) {
    failCallocAt(3);
    ASSERT_TRUE(run(args(makeText("calloc"), makeScalar(4))).ok);
    EXPECT_EQ(takeOutput(), "got 3 of 4\n");
}

// run passes an nlhs of 0 here, yet the array put in plhs 0 comes back: the first output is kept
// even when none was asked for.
TEST_F(Runtime, ArraysPutInPlhsAreHandedToTheCaller) {
    CallResult r = run(args(makeText("matrix"), makeScalar(3), makeScalar(2)));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.outputs.size(), 1u);
    ASSERT_TRUE(r.outputs[0]);
    EXPECT_EQ(r.outputs[0]->m, 3u);
    EXPECT_EQ(r.outputs[0]->n, 2u);
    EXPECT_EQ(format(r.outputs[0].get()), "0 0\n0 0\n0 0\n");
}

// Arrays keep a few values inside themselves and more on the heap: a copy of either
// has values of its own, a text its character codes, and an array made smaller or
// larger in place reads back what was put there.
TEST(Arrays, CopiesAndResizedArraysKeepTheirOwnValues) {
    for (std::size_t n : {0u, 1u, 4u, 5u, 100u}) {
        SCOPED_TRACE(std::to_string(n) + " elements");
        std::vector<double> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<double>(i) + 0.5;
        ArrayPtr a = makeRow(values);
        ArrayPtr copy = copyArray(a.get());
        ASSERT_EQ(hxGetNumberOfElements(copy.get()), n);
        if (n == 0) {
            EXPECT_EQ(hxGetPr(copy.get()), nullptr);
            continue;
        }
        EXPECT_NE(hxGetPr(copy.get()), hxGetPr(a.get()));
        hxGetPr(a.get())[0] = -1;  // a tuned value in the original only
        a.reset();
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hxGetPr(copy.get())[i], values[i]);
        for (std::size_t m : {2u, 50u}) {
            std::vector<double> other(m, 7.0);
            copy->re = other;
            copy->n = m;
            EXPECT_EQ(std::vector<double>(hxGetPr(copy.get()), hxGetPr(copy.get()) + m), other);
        }
    }
    ArrayPtr text = makeText("\xe9t\xe9");
    EXPECT_EQ(std::vector<double>(text->re.begin(), text->re.end()), (std::vector<double>{233, 116, 233}));
}

// An array of more elements than a vector can hold (its size fits a size_t) is
// refused with the null a plug-in checks for, as one the memory cannot hold is.
TEST(Arrays, AnArrayTooLargeToMakeIsANullNotACrash) {
    const std::size_t m = std::size_t{1} << (sizeof(std::size_t) * 8 - 3);
    EXPECT_EQ(hxCreateDoubleMatrix(m, 1, 0), nullptr);
    EXPECT_EQ(hxCreateDoubleMatrix(m, 1, 1), nullptr);
}

TEST_F(Runtime, AnEscapingStandardExceptionIsReportedNotFatal) {
    CallResult r = run(args(makeText("throw")));
    EXPECT_FALSE(r.ok);
    // The text is searched for, not compared whole, so the host may add words around it.
    EXPECT_NE(r.error.find("escaped"), std::string::npos);
}

TEST_F(Runtime, LockedPluginStaysLoadedAndKeepsItsStaticData) {
    ASSERT_TRUE(run(args(makeText("lock"))).ok);
    EXPECT_EQ(host.lockCount(), 1);
    EXPECT_FALSE(loader.unload("testhost"));
    EXPECT_TRUE(loader.isLoaded("testhost"));
    CallResult count = run(args(makeText("count")));
    // The lock call was the first and this one is the second.
    EXPECT_EQ(count.outputs[0]->re[0], 2);  // the same copy: its counter went on

    ASSERT_TRUE(run(args(makeText("unlock"))).ok);
    EXPECT_EQ(host.lockCount(), 0);
    EXPECT_TRUE(loader.unload("testhost"));
    EXPECT_FALSE(loader.isLoaded("testhost"));

    // run goes through host, which was bound before the unload, so the call below uses the new
    // reference.
    Plugin &again = loader.load("testhost");
    std::vector<ArrayPtr> a = args(makeText("count"));
    CallResult fresh = again.call(0, {a[0].get()});
    EXPECT_EQ(fresh.outputs[0]->re[0], 1);  // reloaded: static data start over
}

TEST(Loader, ReportsMissingAndInvalidPlugins) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("loader-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "text.plx") << "not a shared library\n";
    // A real shared library without the entry point gets past the checks on the file and fails at
    // the symbol lookup.
    fs::copy_file(fs::path(VA_BIN_DIR) / "libhostsim_runtime.so", dir / "noentry.plx",
                  fs::copy_options::overwrite_existing);
    Loader loader({dir.string()});

    auto message = [&](const std::string &name) {
        try {
            loader.load(name);
        } catch (const LoadError &e) {
            return std::string(e.what());
        }
        // A load that succeeds gives a text that none of the searches below can match.
        return std::string("loaded");
    };
    EXPECT_NE(message("absent").find("no plug-in named 'absent'"), std::string::npos);
    EXPECT_NE(message("text").find("text.plx: not an ELF file"), std::string::npos);
    EXPECT_NE(message("noentry").find("is not a plug-in: it exports no plxFunction"), std::string::npos);
    // A name with path parts is answered like an unknown one, not followed out of the directory.
    EXPECT_NE(message("../bin/testhost").find("no plug-in named"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
