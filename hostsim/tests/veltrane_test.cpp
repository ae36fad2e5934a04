// The veltrane command as a user runs it.
#include <gtest/gtest.h>

#include "tests/support/process.h"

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
        {{"frobnicate"}, "veltrane: unknown command 'frobnicate' (./veltrane help lists the commands)\n"},
        {{"call", "--nlhs", "-1", "testvec", "0", "[]", "[]", "0"}, "veltrane: --nlhs must be 0 or more, not -1\n"},
    };
    for (const Case &c : cases) {
        auto r = veltrane(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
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

namespace {

// A mistyped command or option is named, with the words it may have meant; the
// command line is refused before anything is loaded or read.
TEST(VeltraneCommandLine, NamesWhatItDoesNotKnowWithItsCloseMatches) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"simm", "m.json"}, "veltrane: unknown command 'simm'; did you mean 'sim'? (./veltrane help lists the commands)\n"},
        {{"blok"}, "veltrane: unknown command 'blok'; did you mean 'blocks'? (./veltrane help lists the commands)\n"},
        {{"--path", "x", "ifno", "testvec"},
         "veltrane: unknown command 'ifno'; did you mean 'info'? (./veltrane help lists the commands)\n"},
        {{"sim", "m.json", "--stpo", "3"},
         "veltrane: unknown option '--stpo' of sim; did you mean '--stop'? (./veltrane help sim lists its options)\n"},
        {{"sim", "--stpo", "3", "m.json"},
         "veltrane: unknown option '--stpo' of sim; did you mean '--stop'? (./veltrane help sim lists its options)\n"},
        {{"sim", "m.json", "--plto=x.svg"},
         "veltrane: unknown option '--plto' of sim; did you mean '--plot' or '--path'? (./veltrane help sim lists its options)\n"},
        {{"kgx", "m.json", "--ouput", "x"},
         "veltrane: unknown option '--ouput' of kgx; did you mean '--output'? (./veltrane help kgx lists its options)\n"},
        {{"call", "--sizs", "testvec"},
         "veltrane: unknown option '--sizs' of call; did you mean '--sizes'? (./veltrane help call lists its options)\n"},
        {{"--pth", "x", "info", "testvec"},
         "veltrane: unknown option '--pth'; did you mean '--path'? (./veltrane help lists its options)\n"},
        {{"sim", "a.json", "b.json"}, "veltrane: unexpected argument 'b.json' of sim (./veltrane help sim shows what it takes)\n"},
        {{"help", "simm"}, "veltrane: unknown command 'simm'; did you mean 'sim'? (./veltrane help lists the commands)\n"},
        {{"info", "testvecc"}, "veltrane: no plug-in named 'testvecc'; did you mean 'testvec'?\n"},
        {{"call", "testvecc"},
         "veltrane: no plug-in named 'testvecc' (looked for testvecc.plx in " VA_BIN_DIR "); did you mean 'testvec'?\n"},
    };
    for (const Case &c : cases) {
        auto r = veltrane(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(VeltraneCommandLine, HelpAndVersionDoWhatTheySay) {
    auto help = veltrane({"help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.find(VA_BIN_DIR), std::string::npos) << "the help names the build path:\n" << help.out;
    EXPECT_NE(help.out.find("Usage: ./veltrane [OPTIONS]"), std::string::npos) << help.out;
    for (const char *command : {"call", "sim", "kgx", "ext", "info", "blocks", "help"})
        EXPECT_NE(help.out.find("\n  " + std::string(command) + " "), std::string::npos) << command << "\n" << help.out;
    EXPECT_EQ(veltrane({"--help"}).out, help.out);

    auto sim = veltrane({"help", "sim"});
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_NE(sim.out.find("Usage: ./veltrane sim [OPTIONS] model"), std::string::npos) << sim.out;
    EXPECT_NE(sim.out.find("--describe"), std::string::npos) << sim.out;
    EXPECT_EQ(veltrane({"sim", "--help"}).out, sim.out);

    auto version = veltrane({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out,
              "veltrane, the stand-in host of the Veltrane 5.2 add-ons: it loads plug-ins built for block records of "
              "version 5200214 (vector interface) and 5200229 (port interface)\n");

    // Without a command: what there is to choose from, and status 1.
    auto none = veltrane({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, help.out + "veltrane: a command is required\n");
}

// --path is veltrane's own option: before the command, after it, or after call's own.
TEST(VeltraneCommandLine, PathGoesBeforeOrAfterTheCommand) {
    const std::string damaged = VA_DAMAGED_DIR;
    // dataentry.plx is only in that folder; found, it is refused for what it is.
    const std::vector<std::vector<std::string>> lines = {
        {"--path", damaged, "call", "dataentry"},
        {"call", "--path", damaged, "dataentry"},
        {"call", "--nlhs", "1", "-p", damaged, "--sizes", "dataentry"},
        {"call", "--path=" + damaged, "dataentry"},
        {"info", "dataentry", "--path", damaged},
        {"-p", damaged, "info", "dataentry"},
    };
    for (const auto &line : lines) {
        auto r = veltrane(line);
        EXPECT_EQ(r.status, 1) << line[0] << " " << line[1];
        EXPECT_NE(r.err.find(damaged + "/dataentry.plx"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no plug-in named"), std::string::npos) << r.err;
    }
    // After the command, a --path takes one folder; the model is the command's.
    auto r = veltrane({"sim", "--path", damaged, std::string(VA_SOURCE_DIR) + "/examples/feedback.json", "--stop", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("veltrane: feedback: 1 step, t = 0 to 0 s\n"), std::string::npos) << r.err;
}

}  // namespace
