// The veltrane command as a user runs it.
#include <gtest/gtest.h>

#include "hostsim/process.h"

using hostsim::runProcess;

namespace {

// Runs the built veltrane program as a child process and checks what a caller of it sees: exit
// status, standard output and standard error. Every test goes through this helper, which puts the
// program's path under VA_BIN_DIR before the given words, so a test lists just what is typed after
// the program's name. Tests share no variables. Most outcomes are compared as exact text, so a
// changed message or layout in the program has to be changed here as well.
hostsim::ProcessResult veltrane(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VA_BIN_DIR) + "/veltrane");
    return runProcess(args);
}

TEST(Veltrane, CallPrintsTheSizeColumn) {
    // The expected column fits the last argument read as index and value pairs: 15 gets -1 and 3
    // gets 4. The -1 comes out as 4294967295, its value as an unsigned 32-bit number.
    auto r = veltrane({"call", "testvec", "0", "[]", "[]", "0", "[15 -1 3 4]"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The block's own printout first, then the 38 values one a line.
    std::string expected;
    for (int i = 0; i < 38; ++i) {
        const char *v = i == 3 ? "4" : i == 15 ? "4294967295" : i == 19 ? "5200214" : "0";
        expected += std::string(v) + "\n";
    }
    // Must stop the test when the output is too short: the unsigned subtraction in the next line
    // would wrap round and substr would throw.
    ASSERT_GE(r.out.size(), expected.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
    EXPECT_NE(r.out.find("mdlInitializeSizes"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Veltrane, ErrorsGoToStandardErrorWithStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A message that ends in a newline is checked to the end of its line; the others give just the
    // start of what is printed. Argument numbers count from 1 after the plug-in's name, so "[1 2"
    // is argument 2.
    const Case cases[] = {
        {{"call", "testvec", "0", "[]", "[]", "2"}, "Invalid flag passed to PLX S-function \"testvec\"\n"},
        {{"call", "testvec", "0", "[]", "[]", "0.5"},
         "The 4th right hand argument, FLAG, passed to PLX S-function \"testvec\" must be an integer\n"},
        {{"call", "testvec", "0", "[]", "[]"},
         "PLX S-function \"testvec\" must be be called with at least 4 right hand arguments\n"},
        {{"call", "nosuchblock", "0"}, "veltrane: no plug-in named 'nosuchblock'"},
        {{"call", "testvec", "0", "[1 2", "[]", "0"}, "veltrane: argument 2: cannot read [1 2"},
        {{"info", "nosuchblock"}, "veltrane: no plug-in named 'nosuchblock'"},
        {{"call"}, "name is required"},
        {{"frobnicate"}, "A subcommand is required"},
        {{"call", "--nlhs", "-1", "testvec", "0", "[]", "[]", "0"}, "veltrane: --nlhs must be 0 or more, not -1\n"},
    };
    for (const Case &c : cases) {
        auto r = veltrane(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        // substr cuts at the end of a shorter text, so a missing or short message shows up as a
        // mismatch and not as an exception.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Veltrane, SizesNameEachFieldOfTheColumn) {
    auto r = veltrane({"call", "--sizes", "testvec", "0", "[]", "[]", "0", "[15 -1 3 4]"});
    ASSERT_EQ(r.status, 0) << r.err;
    const char *names[] = {"numContStates", "numDiscStates", "numOutputs", "numInputs", "portArgument",
                           "directFeedthrough", "numSampleTimes", "numSFcnParams", "numIWork", "numRWork",
                           "numPWork"};
    std::string expected;
    for (int i = 0; i < 38; ++i) {
        // Fields 0 to 10 take their names from the array, 19 and 23 have names of their own, and
        // the rest are called by index. Entry 3 gives "3 numInputs 4", entry 15 gives "15
        // sizeField15 4294967295".
        std::string name = i < 11 ? names[i] : i == 19 ? "version" : i == 23 ? "options" : "sizeField" + std::to_string(i);
        const char *v = i == 3 ? "4" : i == 15 ? "4294967295" : i == 19 ? "5200214" : "0";
        expected += std::to_string(i) + " " + name + " " + v + "\n";
    }
    ASSERT_GE(r.out.size(), expected.size());
    EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
    EXPECT_EQ(r.err, "");
}

TEST(Veltrane, SizesOfACallThatReturnsNoSizeColumnIsAnError) {
    // The plug-in call itself succeeds here; the status 1 comes from the check of its first output
    // afterwards.
    auto r = veltrane({"call", "--sizes", "testhost", "count"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veltrane: --sizes: testhost returned no size column\n");
}

TEST(Veltrane, InfoPrintsTheStringTable) {
    auto r = veltrane({"info", "testvec"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "100=Veltrane 5.2 native\n101=not inlined\n");
}

TEST(Veltrane, NumbersThatLookLikeOptionsAreArguments) {
    auto r = veltrane({"call", "testvec", "-1", "[]", "[]", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Every word after the plug-in's name is the plug-in's, even one that veltrane
// itself would take as an option.
TEST(Veltrane, WordsAfterTheNameGoToThePlugin) {
    // The first list spells out its type because the element type is deduced from it; the bare
    // lists after it are converted to that type.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"--help"}, {"--nlhs", "1"}, {"--path", "x"}, {"-p"}, {"--"}, {"info"}}) {
        std::vector<std::string> args = {"call", "testhost", "error"};
        args.insert(args.end(), words.begin(), words.end());
        auto r = veltrane(args);
        EXPECT_EQ(r.status, 1) << words[0];
        // The plug-in reports the word after "error" as its error text, so finding that word on
        // standard error proves that it arrived unchanged and that veltrane did not act on it.
        EXPECT_EQ(r.err, words[0] + "\n");
        EXPECT_EQ(r.out, "");
    }
    // Options of call's own still come before the name.
    auto r = veltrane({"call", "--nlhs", "1", "testhost", "matrix", "1", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 0\n");
}

// A record reference names a block record that only a host holds; typed on a command
// line it names none, whatever the block, and is refused before any plug-in is called.
TEST(Veltrane, RefusesARecordReference) {
    const std::string refused =
        "veltrane: argument 2 is a record reference ([address;5200229]): only a host can hand a block "
        "record to a plug-in\n";
    for (const char *block : {"testvec", "testport", "testhost"}) {
        // The second has a zero address and the third a second column: both still count as
        // references, since neither the address nor further columns matter.
        for (const char *reference : {"[4096;5200229]", "[0;5200229]", "[4096 7;5200229 8]"}) {
            auto r = veltrane({"call", block, "0", reference, "[]", "0"});
            EXPECT_EQ(r.status, 1) << block << " " << reference;
            EXPECT_EQ(r.err, refused) << block << " " << reference;
            EXPECT_EQ(r.out, "");
        }
    }
    // Not record references: an own record is built, as for any other value.
    for (const char *other : {"[4096;5200229.5]", "[4096;5200229;0]", "[4096 5200229]", "'[4096;5200229]'"}) {
        // These differ from a reference in one respect each: a fraction in the second row, a third
        // row, one row in place of two, and quoted text.
        auto r = veltrane({"call", "testvec", "0", other, "[]", "0"});
        EXPECT_EQ(r.status, 0) << other << ": " << r.err;
    }
}

}  // namespace
