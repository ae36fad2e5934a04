// Model files holding what no double can hold, through every program that reads a
// model (veltrane sim, kgx, ext --list and tgtsim --model): each refuses the file
// with the model's own message and exit status 1, and nothing aborts.
#include <gtest/gtest.h>

#include "hostsim/sim/tests/sim_testing.h"

namespace {

using simtest::Folder;

// The programs that read a model, each with the model file's name in its arguments.
std::vector<std::vector<std::string>> readersOf(const std::string &model) {
    const std::string bin = VA_BIN_DIR;
    return {{bin + "/veltrane", "sim", model},
            {bin + "/veltrane", "kgx", model},
            {bin + "/veltrane", "ext", model, "--list"},
            {bin + "/tgtsim", "--model", model}};
}

TEST(ModelLimits, ANumberPastTheRangeOfADoubleIsBadJsonWithItsPlaceInEveryProgram) {
    struct Case {
        std::string model;
        std::string message;
    };
    const std::string past = ": the number '1e999' is past the range of a double";
    const Case cases[] = {
        {"{\"step\": 1e999, \"stop\": 1, \"blocks\": []}", "m.json: bad JSON at line 1, column 14" + past},
        {"{\"step\": 0.001,\n \"stop\": 1e999, \"blocks\": []}", "m.json: bad JSON at line 2, column 14" + past},
        {"{\"step\": 0.001, \"stop\": 1, \"blocks\": [\n"
         "  {\"name\": \"t\", \"plugin\": \"osjob\", \"parameters\": [\"tCtrl\", 1e999, 0]}]}",
         "m.json: bad JSON at line 2, column 64" + past},
        {"{\"step\": 0.001, \"stop\": 1, \"blocks\": [\n"
         "  {\"name\": \"k\", \"kind\": \"constant\", \"value\": [1, -2e400]}]}",
         "m.json: bad JSON at line 2, column 55: the number '-2e400' is past the range of a double"},
        // Digits alone that no integer or double holds.
        {"{\"step\": 0.001, \"stop\": " + std::string(400, '9') + ", \"blocks\": []}",
         "m.json: bad JSON at line 1, column 424: the number '" + std::string(200, '9') +
             "...' (400 bytes) is past the range of a double"},
    };
    for (const Case &c : cases) {
        Folder dir;
        dir.write("m.json", c.model);
        for (const std::vector<std::string> &argv : readersOf("m.json")) {
            SCOPED_TRACE(argv[0] + " " + argv[1] + ": " + c.model);
            const hostsim::ProcessResult r = hostsim::runProcess(argv[0], argv, dir.path().string(), {}, "", 60);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
