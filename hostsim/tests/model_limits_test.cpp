// Model files holding what no double can hold, or texts far longer than a name,
// through every program that reads a model (veltrane sim, kgx, ext --list and tgtsim
// --model): each refuses the file with the model's own message and exit status 1,
// nothing aborts, and a huge text is quoted by its start and its length, not whole.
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

constexpr std::size_t kHuge = 1000000;
constexpr std::size_t kSmallMessages = 4096;  // what a few messages quoting a huge text may take

TEST(ModelLimits, AHugeTextIsQuotedByItsStartAndItsLengthInEveryProgram) {
    const std::string huge(kHuge, 'p');
    const std::string head = "{\"step\": 0.001, \"stop\": 0.01, ";
    const struct {
        std::string model;
        std::size_t quoted;  // the length of the text quoted
    } cases[] = {
        {head + "\"blocks\": [{\"name\": \"b\", \"plugin\": \"" + huge + "\"}]}", kHuge},
        {head + "\"blocks\": [{\"name\": \"" + huge + "\", \"kind\": \"constant\"}], \"lines\": [{\"from\": \"" + huge +
             "\", \"to\": \"nosuch\"}]}",
         kHuge},
        {head + "\"blocks\": [{\"name\": \"k\", \"kind\": \"" + huge + "\"}]}", kHuge},
        {head + "\"blocks\": [], \"" + huge + "\": 1}", kHuge},
        {head + "\"blocks\": [], \"subsystems\": [{\"name\": \"" + huge + "\", \"blocks\": []}]}", kHuge},
        // A text without its end: the parser quotes it from its opening quote.
        {head + "\"blocks\": [{\"name\": \"b\", \"plugin\": \"" + huge, kHuge + 1},
    };
    for (const auto &[model, quoted] : cases) {
        Folder dir;
        dir.write("m.json", model);
        for (const std::vector<std::string> &argv : readersOf("m.json")) {
            SCOPED_TRACE(argv[0] + " " + argv[1] + ": " + model.substr(0, 80));
            const hostsim::ProcessResult r = hostsim::runProcess(argv[0], argv, dir.path().string(), {}, "", 60);
            EXPECT_EQ(r.status, 1);
            EXPECT_LT(r.err.size(), kSmallMessages);
            EXPECT_NE(r.err.find(huge.substr(0, 199) + "..."), std::string::npos) << r.err.substr(0, kSmallMessages);
            EXPECT_NE(r.err.find("(" + std::to_string(quoted) + " bytes)"), std::string::npos)
                << r.err.substr(0, kSmallMessages);
        }
    }
}

// The command lines of ext and call take words of up to 128 KB.
TEST(ModelLimits, AHugeWordOnTheCommandLineIsQuotedByItsStartAndItsLength) {
    const std::string word(100000, 'q');
    const std::string bin = VA_BIN_DIR, loopback = std::string(VA_SOURCE_DIR) + "/examples/loopback.json";
    const std::vector<std::string> commands[] = {
        {bin + "/veltrane", "ext", loopback, "--set", word + "=1"},
        {bin + "/veltrane", "ext", loopback, "--set", "dac.3[0]=" + word},
        {bin + "/veltrane", "ext", loopback, "--download", word},
        {bin + "/veltrane", "call", word},
        {bin + "/veltrane", "info", word},
        {bin + "/veltrane", "call", "testvec", "0", "[1 " + word + "]", "[]", "0"},
    };
    for (const std::vector<std::string> &argv : commands) {
        SCOPED_TRACE(argv[1] + " " + argv[2].substr(0, 60));
        const hostsim::ProcessResult r = hostsim::runProcess(argv[0], argv, "", {}, "", 60);
        EXPECT_EQ(r.status, 1);
        EXPECT_LT(r.err.size(), kSmallMessages);
        EXPECT_NE(r.err.find(word.substr(0, 200) + "..."), std::string::npos) << r.err.substr(0, kSmallMessages);
        EXPECT_NE(r.err.find("bytes)"), std::string::npos) << r.err.substr(0, kSmallMessages);
    }
}

}  // namespace
