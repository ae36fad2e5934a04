// The veltrane command as a user runs it.
#include <gtest/gtest.h>

#include "tests/support/process.h"

using hostsim::runProcess;

namespace {

hostsim::ProcessResult veltrane(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VA_BIN_DIR) + "/veltrane");
    return runProcess(args);
}

TEST(Veltrane, CallPrintsTheSizeColumn) {
    auto r = veltrane({"call", "testvec", "0", "[]", "[]", "0", "[15 -1 3 4]"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The block's own printout first, then the 38 values one a line.
    std::string expected;
    for (int i = 0; i < 38; ++i) {
        const char *v = i == 3 ? "4" : i == 15 ? "4294967295" : i == 19 ? "5200214" : "0";
        expected += std::string(v) + "\n";
    }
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
        {{"frobnicate"}, "A subcommand is required"},
        {{"call", "--nlhs", "-1", "testvec", "0", "[]", "[]", "0"}, "veltrane: --nlhs must be 0 or more, not -1\n"},
    };
    for (const Case &c : cases) {
        auto r = veltrane(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(r.out, "");
    }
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

}  // namespace
