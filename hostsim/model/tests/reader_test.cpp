// Reading model files: what a good file gives, and the message of each bad one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hostsim/model/kinds.h"
#include "hostsim/model/reader.h"

using namespace hostsim::model;

namespace {

// Tests the reader through parseModel on texts held in the code, and through readModel for a path
// that does not exist. One test checks the values a good model gives; the others compare messages.
// This helper turns a ModelError into its list of messages, so that a bad text can be compared
// with the exact list expected. Other exceptions pass through and fail the test.
std::vector<std::string> problems(const std::string &text) {
    try {
        parseModel(text, "m.json");
    } catch (const ModelError &e) {
        return e.messages();
    }
    // An accepted model gives an empty list, which differs from the expected messages, so a case
    // fails when its bad text is let through.
    return {};
}

// One text uses the board, blocks, lines, calls and subsystems together, since the calls and the
// subsystem must agree for the structural checks to pass.
TEST(ModelReader, ReadsBlocksLinesCallsSubsystemsAndTheBoard) {
    // Called directly and not through problems(), so that a refusal fails the test with its
    // exception.
    Model m = parseModel(R"({
      "name": "demo", "step": 0.001, "stop": 2,
      "board": {"wiring": "loopback", "base": "0x300", "dacRange": [0, 5], "inputs": [1.5, null, {"kind": "sine", "amplitude": 2}]},
      "blocks": [
        {"name": "wave", "kind": "sine", "amplitude": 2.5, "bias": [1, 2]},
        {"name": "dac", "plugin": "pbvo", "parameters": ["0x300", [0, 5], [[1, 2, 3], [4, 5, 6]], 7, []]},
        {"name": "d", "kind": "unit delay"}
      ],
      "lines": [{"from": "wave", "to": "dac"}, {"from": "wave:0", "to": "d"}],
      "calls": [{"from": "dac:1", "to": "sub"}],
      "subsystems": [{"name": "sub", "blocks": [{"name": "k", "kind": "constant"}], "lines": []}]
    })", "demo.json");
    EXPECT_EQ(m.name, "demo");
    EXPECT_EQ(m.step, 0.001);
    EXPECT_EQ(*m.stop, 2);
    // Three blocks of the model and one of its subsystem share a single list. ASSERT ends the test
    // here on a wrong count, before blocks[3] is indexed.
    ASSERT_EQ(m.blocks.size(), 4u);
    EXPECT_EQ(m.blocks[0].where(), "block 'wave' (sine)");
    EXPECT_EQ(numbersOf(m.blocks[0], "bias"), (std::vector<double>{1, 2}));
    EXPECT_EQ(numbersOf(m.blocks[0], "frequency"), (std::vector<double>{1}));  // the default
    // The file says "unit delay"; the block carries the built-in kind's own name, so later code
    // need not know the alias.
    EXPECT_EQ(m.blocks[2].kind, "delay");                                      // an alias
    const Block &dac = m.blocks[1];
    // Guards the indexes 0 to 4 used below.
    ASSERT_EQ(dac.parameters.size(), 5u);
    // A quoted number among a plug-in's parameters stays text, unlike the board's base further
    // down, which becomes a number.
    EXPECT_TRUE(dac.parameters[0].isText);
    EXPECT_EQ(dac.parameters[0].text, "0x300");
    // A flat array is one row: [0, 5] is 1 by 2.
    EXPECT_EQ(dac.parameters[1].rows, 1u);
    EXPECT_EQ(dac.parameters[1].columns, 2u);
    // A matrix row by row in the file, column by column in the value.
    EXPECT_EQ(dac.parameters[2].rows, 2u);
    // With 2 rows, the entry at row r and column c (from 0) is at index r + 2c: the 6 in row 1,
    // column 2 is at index 5.
    EXPECT_EQ(dac.parameters[2].numbers, (std::vector<double>{1, 4, 2, 5, 3, 6}));
    // An empty array is still a parameter and keeps its place, with no elements.
    EXPECT_EQ(dac.parameters[4].count(), 0u);
    // Subsystem blocks follow those of the model itself and carry the subsystem's name, which
    // checkStructure uses to know who calls whom.
    EXPECT_EQ(m.blocks[3].subsystem, "sub");
    // Port 0 is left out of the text, so "wave:0" in the file comes back as "wave".
    EXPECT_EQ(m.lines[1].from.text(), "wave");
    // The place of a line keeps the file's own spelling, ":0" included, so that a user can search
    // for it.
    EXPECT_EQ(m.lines[1].where, "lines[1] (wave:0 -> d)");
    EXPECT_EQ(m.calls[0].from.port, 1);
    // Must hold before the board is dereferenced below.
    ASSERT_TRUE(m.board);
    EXPECT_EQ(*m.board->base, 0x300);
    // The single pair [0, 5] in the file also sets the limit at index 1.
    EXPECT_EQ(*m.board->dacMax[1], 5);
    ASSERT_EQ(m.board->inputs.size(), 3u);
    // A bare number is a source with that value.
    EXPECT_EQ(m.board->inputs[0]->value, 1.5);
    // null leaves an empty place, so the source after it keeps index 2.
    EXPECT_FALSE(m.board->inputs[1]);
    EXPECT_EQ(m.board->inputs[2]->kind, BoardSource::Kind::sine);
}

// Each text is compared with its whole list of messages, so an extra, missing or reordered message
// fails as well as a changed one.
TEST(ModelReader, EachBadModelGetsItsMessage) {
    struct Case {
        const char *text;
        std::vector<std::string> messages;
    };
    // The cases run from JSON syntax through fields and structure to the board. In the first,
    // column 23 is the end of the unexpected "kind"; in the second, column 27 is the end of the
    // text. In the circle case s calls t through k and t calls s through l; the walk from t meets
    // the same two members, so one message remains. The "crossed" board gives dacRange before
    // base, yet base is reported first: messages within the board follow the reader's order of
    // fields, not the text's.
    const Case cases[] = {
        {"{\"step\": 0.001,\n  \"blocks\": [\n    {\"name\": \"a\" \"kind\": \"sine\"}]}",
         {"m.json: bad JSON at line 3, column 23: while reading object - unexpected string literal; expected '}'"}},
        {"{\"step\": 0.001, \"blocks\": [", {"m.json: bad JSON at line 1, column 27: while reading value - unexpected end of input; expected '[', '{', or a literal"}},
        {"[1, 2]", {"m.json: the model: must be a JSON object with the fields name, step, stop, blocks, lines, ..."}},
        {R"({"step": 0.001, "stop": 1, "blocks": [], "stepp": 1})",
         {"m.json: the model: unknown field \"stepp\" (known fields: name, step, stop, board, blocks, lines, calls, subsystems)"}},
        {R"({"step": 0.001, "step": 0.002, "blocks": []})", {"m.json: field \"step\" is given twice in one object"}},
        {R"({"blocks": []})", {"m.json: the model: missing field \"step\" (the base step in seconds)"}},
        {R"({"step": 0, "blocks": []})", {"m.json: the model: field \"step\" must be a positive number of seconds"}},
        {R"({"step": 0.001, "stop": -1, "blocks": []})", {"m.json: the model: field \"stop\" must be a number of seconds, 0 or more"}},
        {R"({"step": 0.001})", {"m.json: the model: missing field \"blocks\""}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine", "amplitud": 1}]})",
         {"m.json: block 'a' (sine): unknown field \"amplitud\" (known fields: name, kind, amplitude, frequency, phase, bias, sample, fixed)"}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sinus"}]})",
         {"m.json: block 'a': unknown kind \"sinus\" (built-in kinds: constant, sine, step, ramp, pulse, gain, sum, mux, delay, logger); did you mean 'sine'?"}},
        {R"({"step": 0.001, "blocks": [{"name": "a"}]})",
         {"m.json: block 'a': needs either \"kind\" (a built-in block: constant, sine, step, ramp, pulse, gain, sum, mux, delay, logger) or \"plugin\" (a plug-in's name)"}},
        {R"({"step": 0.001, "blocks": [{"kind": "sine"}]})", {"m.json: blocks[0]: missing field \"name\""}},
        {R"({"step": 0.001, "blocks": [{"name": "a:1", "kind": "sine"}]})",
         {"m.json: blocks[0]: the block name \"a:1\" must not be empty or hold ':'"}},
        {R"({"step": 0.001, "blocks": [{"name": "g", "kind": "gain", "gain": "high"}]})",
         {"m.json: block 'g' (gain): field \"gain\" must be a number or an array of numbers"}},
        {R"({"step": 0.001, "blocks": [{"name": "s", "kind": "sum", "signs": "+*"}]})",
         {"m.json: block 's' (sum): field \"signs\" must be a text of + and - signs, one per input (such as \"+-\")"}},
        {R"({"step": 0.001, "blocks": [{"name": "p", "plugin": "pbvo", "parameters": [[[1, 2], [3]]]}]})",
         {"m.json: block 'p' (pbvo): parameter 1 must be a number, a text, an array of numbers, or an array of rows of numbers of equal length (a matrix)"}},
        {R"({"step": 0.001, "blocks": [{"name": "p", "plugin": "pbvo", "dialog": []}]})",
         {"m.json: block 'p' (pbvo): unknown field \"dialog\" (known fields: name, plugin, parameters, fixed)"}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine"}, {"name": "a", "kind": "gain"}]})",
         {"m.json: block 'a' (gain): is defined twice (block names are unique in the whole model, subsystems included)"}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine"}], "lines": [{"from": "a", "to": "scope:1"}]})",
         {"m.json: lines[0] (a -> scope:1): no block named 'scope'"}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine"}], "lines": [{"from": "a", "to": "a:x"}]})",
         {"m.json: lines[0] (a -> a:x): \"a:x\" is not a port: write \"block\" or \"block:k\" (k = 0, 1, ...)"}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine"}, {"name": "g", "kind": "gain"}],
             "lines": [{"from": "a", "to": "g"}, {"from": "a", "to": "g:0"}]})",
         {"m.json: lines[1] (a -> g:0): input g is already driven by lines[0] (a -> g)"}},
        {R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine"}], "lines": [{"from": "a"}]})",
         {"m.json: lines[0]: missing field \"to\""}},
        {R"({"step": 0.001, "blocks": [{"name": "j", "plugin": "osjob"}], "calls": [{"from": "j", "to": "body"}]})",
         {"m.json: calls[0] (j -> body): no subsystem named 'body'"}},
        {R"({"step": 0.001, "blocks": [{"name": "j", "plugin": "osjob"}], "calls": [{"from": "j", "to": "s"}, {"from": "j:0", "to": "s"}],
             "subsystems": [{"name": "s", "blocks": []}]})",
         {"m.json: calls[1] (j:0 -> s): element j already calls subsystem 's' (calls[0] (j -> s))"}},
        {R"({"step": 0.001, "blocks": [{"name": "j", "plugin": "osjob"}], "calls": [{"from": "j"}, {"from": "j:x", "to": "s"}]})",
         {"m.json: calls[0]: missing field \"to\"",
          "m.json: calls[1] (j:x -> s): \"j:x\" is not a port: write \"block\" or \"block:k\" (k = 0, 1, ...)"}},
        {R"({"step": 0.001, "blocks": [], "subsystems": [{"name": "s", "blocks": []}]})",
         {"m.json: subsystem 's': is never called (connect a call-output element to it in \"calls\")"}},
        {R"({"step": 0.001, "blocks": [{"name": "j", "plugin": "osjob"}], "calls": [{"from": "j", "to": "s"}, {"from": "k", "to": "t"}, {"from": "l", "to": "s"}],
             "subsystems": [{"name": "s", "blocks": [{"name": "k", "plugin": "osjob"}]}, {"name": "t", "blocks": [{"name": "l", "plugin": "osjob"}]}]})",
         {"m.json: subsystem 's': calls itself (s -> t -> s)"}},
        {R"({"step": 0.001, "blocks": [], "board": {"wiring": "crossed", "dacRange": [5, 0], "base": "0x30g"}})",
         {"m.json: the board: field \"wiring\" must be \"none\" or \"loopback\"",
          "m.json: the board: field \"base\" \"0x30g\" is not a port number (such as \"0x300\")",
          "m.json: the board: field \"dacRange\" must be [min, max] with min < max"}},
        {R"({"step": 0.001, "blocks": [], "board": {"busyPolls": "many", "inputs": [{"kind": "sine", "amplitude": "2 V"}]}})",
         {"m.json: the board: field \"busyPolls\" must be a number",
          "m.json: the board's inputs[0]: field \"amplitude\" must be a number"}},
    };
    // EXPECT lets the remaining cases run after a failure, and the text printed tells which case
    // it was.
    for (const Case &c : cases) EXPECT_EQ(problems(c.text), c.messages) << c.text;
}

// A fault in the first block must not keep the second from being read.
TEST(ModelReader, ReportsEveryProblemOfAFile) {
    auto p = problems(R"({"step": 0.001, "blocks": [{"name": "a", "kind": "sine", "x": 1}, {"name": "b", "kind": "nope"}]})");
    // "nope" gets no "did you mean" ending, unlike "sinus" above, which is close to a built-in
    // kind.
    EXPECT_EQ(p, (std::vector<std::string>{
                     "m.json: block 'a' (sine): unknown field \"x\" (known fields: name, kind, amplitude, frequency, "
                     "phase, bias, sample, fixed)",
                     "m.json: block 'b': unknown kind \"nope\" (built-in kinds: constant, sine, step, ramp, pulse, "
                     "gain, sum, mux, delay, logger)"}));
}

// A file that cannot be opened is reported by the same exception as bad content, so callers need
// one handler.
TEST(ModelReader, AFileThatCannotBeReadSaysSo) {
    try {
        readModel("/nonexistent/model.json");
        // Reached only when nothing was thrown; without it the test would pass on a silent
        // success.
        FAIL() << "read a missing file";
    } catch (const ModelError &e) {
        // The path stands as it was given, followed by the system's reason. at() throws on an
        // empty list, which fails the test too.
        EXPECT_EQ(e.messages().at(0), "/nonexistent/model.json: cannot read the model: No such file or directory");
    }
}

}  // namespace
