// What a run of veltrane sim says of itself: steps counted in words that agree with
// the count, a folder given as the model named as one, and the simulated board said
// once at the start of a run whose blocks reach the I/O ports.
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

const std::string kNote = "veltrane: the PC-bus blocks reach the simulated board; --board hw for the real ports\n";

hostsim::ProcessResult sim(std::vector<std::string> args) {
    const std::string program = std::string(VA_BIN_DIR) + "/veltrane";
    args.insert(args.begin(), {program, "sim"});
    return hostsim::runProcess(program, args, VA_SOURCE_DIR);
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(RunMessages, StepsAreCountedInWordsThatAgree) {
    struct Case {
        const char *stop, *last;
    };
    for (const Case &c : {Case{"0", "veltrane: loopback: 1 step, t = 0 to 0 s\n"},
                          Case{"0.001", "veltrane: loopback: 2 steps, t = 0 to 0.001 s\n"}}) {
        auto r = sim({"examples/loopback.json", "--stop", c.stop});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_GE(r.err.size(), std::string(c.last).size());
        EXPECT_EQ(r.err.substr(r.err.size() - std::string(c.last).size()), c.last) << r.err;
    }
}

TEST(RunMessages, TheSimulatedBoardIsSaidOnceAtTheStart) {
    for (const char *model : {"examples/loopback.json", "examples/digital.json"}) {
        auto r = sim({model, "--stop", "0.01"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count(r.err, kNote), 1u) << model << ": " << r.err;
        EXPECT_EQ(r.err.rfind(kNote, 0), 0u) << model << ": " << r.err;
        // The blocks' own notes come at their start calls.
        EXPECT_NE(r.out.find(": Hardware Access Enabled"), std::string::npos) << r.out;
    }
    // A model whose blocks reach no I/O port hears nothing of the board.
    for (const char *model : {"examples/vme.json", "examples/feedback.json", "examples/tasks.json"}) {
        auto other = sim({model, "--stop", "0.01"});
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(other.err.find("simulated board"), std::string::npos) << model << ": " << other.err;
    }
}

TEST(RunMessages, AFolderGivenAsTheModelIsNamedAsOne) {
    for (const char *command : {"sim", "kgx", "ext"}) {
        const std::string program = std::string(VA_BIN_DIR) + "/veltrane";
        auto r = hostsim::runProcess(program, {program, command, "examples"}, VA_SOURCE_DIR);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "examples: is a folder, not a model file (a model is a JSON file such as "
                         "examples/loopback.json)\n")
            << command;
    }
}

}  // namespace
