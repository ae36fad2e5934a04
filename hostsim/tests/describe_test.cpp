// veltrane sim MODEL --describe: the set-up model in words, nothing run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = VA_BIN_DIR;
const std::string kExamples = std::string(VA_SOURCE_DIR) + "/examples/";

// Runs the built veltrane with the given words and dir as its working directory, so tests can name
// model files relatively and expect the same short names in messages.
hostsim::ProcessResult veltrane(std::vector<std::string> args, const std::string &dir = "") {
    // The program's path goes in front because the argument list must include argv[0]; runProcess
    // gets the same path as the file to run.
    args.insert(args.begin(), kBin + "/veltrane");
    return hostsim::runProcess(args.at(0), args, dir);
}

// The lines of a text, each as its words.
std::vector<std::vector<std::string>> rows(const std::string &text) {
    // Splitting at blanks makes the comparisons independent of column padding. It also splits a
    // width list such as [1 1] into the two words "[1" and "1]", which the expected rows below
    // repeat.
    std::vector<std::vector<std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        out.push_back(row);
    }
    return out;
}

// The rows that follow the line `header`, up to the next empty line.
std::vector<std::vector<std::string>> section(const std::string &text, const std::string &header) {
    // The newlines on both sides make the header match a whole line only. A missing header gives
    // no rows, so the caller's comparison fails instead of reading some other part.
    const std::size_t at = text.find("\n" + header + "\n");
    if (at == std::string::npos) return {};
    // The 2 covers both newlines. In "x\nh\na\n\nb" with header h, the match is at 1, so the rows
    // start at 1 + 1 + 2 = 4, the letter a, and end at the empty line.
    const std::size_t from = at + header.size() + 2;
    const std::size_t end = text.find("\n\n", from);
    return rows(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
}

using Rows = std::vector<std::vector<std::string>>;

// Compares whole sections of the description of examples/tasks.json, so a block that is added,
// lost or moved in the running order fails the test.
TEST(Describe, PrintsTheSetUpModelInRunningOrderWithItsCallsAndParameters) {
    auto r = veltrane({"sim", "tasks.json", "--describe"}, kExamples);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The checksum is the one external mode proves.
    auto list = veltrane({"ext", "tasks.json", "--list"}, kExamples);
    // Must hold before the checksum is cut out of the listing, since a failed run would have none
    // to find.
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string checksum = list.out.substr(list.out.find("checksum ") + 9, 43);
    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may be printed ahead of the model line.
    EXPECT_EQ(r.out.rfind("model \"tasks\" (tasks.json): base step 0.001 s, stop 0.02 s\nchecksum " + checksum + "\n\n", 0),
              0u)
        << r.out;

    // Blocks inside subsystems are absent from this list. They run when called, not every step,
    // and have sections of their own below.
    EXPECT_EQ(section(r.out, "blocks, in running order (port widths in, out; when each runs):"),
              (Rows{{"wave", "sine", "in", "none", "out", "[1]", "every", "step"},
                    {"task", "plug-in", "osjob", "in", "none", "out", "[1]", "every", "step"},
                    {"fromTask", "plug-in", "osswap", "in", "[1]", "out", "[1]", "every", "step"},
                    {"irq3", "pulse", "in", "none", "out", "[1]", "every", "step"},
                    {"irq5", "pulse", "in", "none", "out", "[1]", "every", "step"},
                    {"requests", "mux", "in", "[1", "1]", "out", "[2]", "every", "step"},
                    {"irq", "plug-in", "osirq", "in", "[2]", "out", "[2]", "every", "step"},
                    {"scope", "logger", "in", "[1", "1]", "out", "none", "every", "step"}}))
        << r.out;
    EXPECT_EQ(section(r.out, "subsystem \"control\", run when called by task:0, in running order:"),
              (Rows{{"controller", "gain", "in", "[1]", "out", "[1]", "when", "called"},
                    {"toModel", "plug-in", "osswap", "in", "[1]", "out", "[1]", "when", "called"}}))
        << r.out;
    EXPECT_EQ(section(r.out, "subsystem \"onIrq3\", run when called by irq:1, in running order:"),
              (Rows{{"number3", "constant", "in", "none", "out", "[1]", "when", "called"},
                    {"handled3", "logger", "in", "[1]", "out", "none", "when", "called"}}))
        << r.out;
    // The number after the colon tells the two outputs of irq apart: irq:1 calls onIrq3, in
    // agreement with the header of that subsystem's section above.
    EXPECT_EQ(section(r.out, "calls:"),
              (Rows{{"task:0", "->", "control"}, {"irq:0", "->", "onIrq5"}, {"irq:1", "->", "onIrq3"}}))
        << r.out;
    // The count is part of the header looked up, so a model with 26 or 28 parameters gives no rows
    // and stops at the size check, before the indexing below.
    const Rows parameters = section(r.out, "27 tunable parameters (index, name = value, what it is):");
    ASSERT_EQ(parameters.size(), 27u) << r.out;
    EXPECT_EQ(parameters[0], (std::vector<std::string>{"[0]", "wave.amplitude[0]", "=", "1", "the", "peak", "value"}));
    EXPECT_EQ(parameters[4], (std::vector<std::string>{"[4]", "task.2[0]", "=", "50", "Priority"}));
    // Each element of a vector parameter has an index of its own, and elements count from 0: [17]
    // is the second number of irq.2.
    EXPECT_EQ(parameters[17], (std::vector<std::string>{"[17]", "irq.2[1]", "=", "3", "Numbers"}));
    EXPECT_EQ(parameters[24], (std::vector<std::string>{"[24]", "toModel.2[0]", "=", "-1", "Sample", "time"}));
}

// Nothing runs: no block starts (the PC-bus blocks print their note when they do), and
// a model need not say when a run would stop.
TEST(Describe, RunsNothing) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("describe-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // veltrane reads it. The model leaves out "stop" on purpose and includes a PC-bus block, dac,
    // that would print its note if started.
    std::ofstream(dir / "timing.json") << R"({"step": 0.001, "blocks": [
        {"name": "slow", "kind": "sine", "sample": [0.005, 0.002]},
        {"name": "once", "kind": "constant"},
        {"name": "dac", "plugin": "pbvo", "parameters": ["0x300", [0, 5], 0, 0, 1, 0.001, 1]},
        {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "slow", "to": "dac"}, {"from": "once", "to": "scope"}]})";
    auto r = veltrane({"sim", "timing.json", "--describe"}, dir.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Hardware Access"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", stop not given (the run needs --stop)\n"), std::string::npos) << r.out;
    const Rows blocks = section(r.out, "blocks, in running order (port widths in, out; when each runs):");
    // Guards the indexing below; a missing section would give no rows at all.
    ASSERT_EQ(blocks.size(), 4u) << r.out;
    // The sample pair is period and offset, shown in base steps of 0.001 s: 0.005 / 0.001 = 5
    // steps, starting from step 0.002 / 0.001 = 2.
    EXPECT_EQ(blocks[0], (std::vector<std::string>{"slow", "sine", "in", "none", "out", "[1]", "every", "5", "steps",
                                                   "(0.005", "s),", "from", "step", "2", "(0.002", "s)"}));
    EXPECT_EQ(blocks[1], (std::vector<std::string>{"once", "constant", "in", "none", "out", "[1]", "at", "the",
                                                   "first", "step", "only"}));
    // Searched in the raw text, not through section(), so the indentation and the two blanks
    // before the description count as well.
    EXPECT_NE(r.out.find("  [7] dac.3[0] = 0  Initial Output\n"), std::string::npos) << r.out;

    // What only a run would use is refused; so is a model that cannot be set up.
    for (const char *option : {"--log", "--plot", "--port-log"}) {
        auto refused = veltrane({"sim", "timing.json", "--describe", option, "x"}, dir.string());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "veltrane: --describe runs nothing, so " + std::string(option) +
                                   " has nothing to do: leave one out\n");
        // The working directory is dir, so an output file opened before the refusal would show up
        // here as x.
        EXPECT_FALSE(fs::exists(dir / "x"));
    }
    std::ofstream(dir / "typo.json") << R"({"step": 0.001, "blocks": [
        {"name": "dac", "plugin": "pbvx", "parameters": []}]})";
    auto bad = veltrane({"sim", "typo.json", "--describe"}, dir.string());
    EXPECT_EQ(bad.status, 1);
    // Standard output stays empty because the set-up fails before any of the description is
    // printed.
    EXPECT_EQ(bad.out, "");
    // The suggestions are not limited to one changed letter: pbvi and pbvo differ from pbvx in
    // one, pbbi in two.
    EXPECT_EQ(bad.err, "typo.json: block 'dac' (pbvx): no plug-in named 'pbvx' (looked for pbvx.plx in " + kBin +
                           "); did you mean 'pbvi', 'pbvo' or 'pbbi'?\n");
    fs::remove_all(dir);
}

}  // namespace
