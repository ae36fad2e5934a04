// The model checksum and the tunable parameter vector: the hash against its published
// values, the examples' checksums (the same on every platform this runs on), which
// changes of a model change its checksum and which do not, and the vector with the
// "fixed" field that takes parameters out of it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "hostsim/model/reader.h"
#include "hostsim/tuning/fnv128.h"
#include "hostsim/tuning/model_tuning.h"

namespace {

using hostsim::tuning::Checksum;

// Sets up small models from JSON text and compares their checksums and parameter vectors with
// known results. The checksum tests read an example file, alter its text with edited, and put it
// through tuningOfText, so parsing, plug-in set-up and hashing are all exercised together. They
// depend on the exact wording and spacing of the example files: an edit whose text is not found
// fails its test. The tests of the "fixed" field's messages stop at the parser and load no
// plug-in.
const std::string kExamples = std::string(VA_SOURCE_DIR) + "/examples/";

std::string contents(const std::string &path) {
    // A file that cannot be opened gives an empty text here, so the failure shows only later, when
    // that text is parsed or edited.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

hostsim::tuning::ModelTuning tuningOfText(const std::string &text) {
    // One loader serves all tests in the process, so a plug-in may be set up many times through
    // it, one model after another.
    static hostsim::Loader loader({VA_BIN_DIR});
    return hostsim::tuning::tuningOf(hostsim::model::parseModel(text, "m.json"), loader);
}

TEST(Fnv128, GivesThePublishedValues) {
    struct Case {
        const char *text;
        Checksum hash;
    };
    const Case cases[] = {
        {"", {0x6c62272e, 0x07bb0142, 0x62b82175, 0x6295c58d}},
        {"a", {0xd228cb69, 0x6f1a8caf, 0x78912b70, 0x4e4a8964}},
        {"foobar", {0x343e1662, 0x793c64bf, 0x6f0d3597, 0xba446f18}},
    };
    for (const Case &c : cases) {
        hostsim::tuning::Fnv128 h;
        // strlen leaves out the closing zero byte. The empty text therefore adds no byte, and its
        // case checks the starting state and the word order of words() alone.
        h.add(reinterpret_cast<const unsigned char *>(c.text), std::strlen(c.text));
        EXPECT_EQ(h.words(), c.hash) << c.text;
    }
}

// Written down once from a native build: a 32-bit build, or any later run, that
// computes another value breaks every target built before it.
TEST(ModelChecksum, TheExamplesHaveTheirKnownChecksumsOnEveryPlatform) {
    struct Case {
        const char *example;
        Checksum checksum;
    };
    const Case cases[] = {
        {"tasks.json", {0x5b6ea2f5, 0x6afd4f43, 0xefed5301, 0xfd80f9a4}},
        {"loopback.json", {0x2fafd2fa, 0x713b7ff4, 0xab33e08c, 0x4127755c}},
    };
    for (const Case &c : cases) {
        const std::string text = contents(kExamples + c.example);
        EXPECT_EQ(tuningOfText(text).checksum, c.checksum) << c.example;
        // The second set-up goes through the same loader, so a checksum that depended on anything
        // left behind by the first would differ here.
        EXPECT_EQ(tuningOfText(text).checksum, c.checksum) << c.example << ", again";
    }
}

// Every occurrence of each from replaced by its to; each must occur.
std::string edited(std::string text, const std::vector<std::pair<std::string, std::string>> &edits) {
    // Edits run in order, each on the result of the one before, so a later edit can pick up text
    // that an earlier one put in.
    for (const auto &[from, to] : edits) {
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // The search goes on behind the inserted text. This matters where the replacement contains
        // what it replaces, as when a block is added before "wave": starting again at the same
        // place would find it for ever.
        for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    }
    return text;
}

struct Change {
    const char *what;
    std::vector<std::pair<std::string, std::string>> edits;
};

TEST(ModelChecksum, EveryStructuralChangeGivesAnotherChecksum) {
    const std::string tasks = contents(kExamples + "tasks.json");
    const Checksum base = tuningOfText(tasks).checksum;
    // Swaps go through the placeholder X. Turning onIrq5 straight into onIrq3 would leave two
    // calls to onIrq3, and the next edit would change both. In the renaming of irq, the quote or
    // colon after the name keeps irq3 and irq5 as they are.
    const Change changes[] = {
        {"a block renamed", {{"\"irq\"", "\"irqs\""}, {"\"irq:", "\"irqs:"}}},
        {"a subsystem renamed", {{"\"onIrq3\"", "\"onIrq3b\""}}},
        {"a block more",
         {{"{\"name\": \"wave\",", "{\"name\": \"one\", \"kind\": \"constant\"}, {\"name\": \"wave\","}}},
        {"a signal two elements wide", {{"\"amplitude\": 1,", "\"amplitude\": [1, 1],"}}},
        {"a sample time of a plug-in block", {{"[\"READ\", -1]", "[\"READ\", 0.002]"}}},
        {"a sample time of a built-in block", {{"\"frequency\": 25}", "\"frequency\": 25, \"sample\": 0.002}"}}},
        {"the base step", {{"\"step\": 0.001", "\"step\": 0.0005"}}},
        {"lines to other ports",
         {{"\"irq5\", \"to\": \"requests:0\"", "\"irq5\", \"to\": \"requests:X\""},
          {"\"irq3\", \"to\": \"requests:1\"", "\"irq3\", \"to\": \"requests:0\""},
          {"requests:X", "requests:1"}}},
        {"calls to other subsystems",
         {{"\"to\": \"onIrq5\"", "\"to\": \"X\""},
          {"\"to\": \"onIrq3\"", "\"to\": \"onIrq5\""},
          {"\"to\": \"X\"", "\"to\": \"onIrq3\""}}},
        {"a parameter with an element more", {{"[64, 65]", "[64, 65, 66]"}}},
        {"a parameter made fixed", {{"[\"tCtrl\", 50, 20000]", "[\"tCtrl\", 50, 20000], \"fixed\": [3]"}}},
    };
    for (const Change &c : changes) {
        const std::string text = edited(tasks, c.edits);
        // Compared with the unedited model only; the changed models are not compared with each
        // other.
        EXPECT_NE(tuningOfText(text).checksum, base) << c.what;
    }
}

TEST(ModelChecksum, ChangesOfValuesKeepTheChecksum) {
    const std::string tasks = contents(kExamples + "tasks.json");
    const Checksum base = tuningOfText(tasks).checksum;
    // Each edit keeps the shape: [64, 65] and [70, 71] are both one row of two, and an amplitude
    // of 2 is as wide as 1, whereas [1, 1] in the test above widens the signal. For built-in
    // blocks the checksum takes no parameters at all, and it never reads the stop time or the
    // model's name.
    const Change changes[] = {
        {"a plug-in's numeric parameter", {{"50, 20000", "60, 30000"}}},
        {"a plug-in's vector parameter", {{"[64, 65]", "[70, 71]"}}},
        {"a plug-in's text parameter", {{"\"tCtrl\"", "\"tMain\""}}},
        {"a built-in block's gain", {{"\"gain\": 2", "\"gain\": 3"}}},
        {"a built-in source's amplitude, duty and period",
         {{"\"amplitude\": 1,", "\"amplitude\": 2,"},
          {"\"duty\": 0.2", "\"duty\": 0.3"},
          {"\"period\": 0.005", "\"period\": 0.004"}}},
        {"a logger's labels", {{"\"from task\"", "\"task\""}}},
        {"the stop time and the model's name",
         {{"\"stop\": 0.02", "\"stop\": 5"}, {"\"name\": \"tasks\"", "\"name\": \"other\""}}},
    };
    for (const Change &c : changes) {
        const std::string text = edited(tasks, c.edits);
        EXPECT_EQ(tuningOfText(text).checksum, base) << c.what;
    }
}

std::vector<std::string> names(const hostsim::tuning::ParameterVector &v) {
    std::vector<std::string> out;
    for (const auto &p : v) out.push_back(p.name);
    return out;
}

TEST(ParameterVector, HoldsEveryNumericElementOfThePlugInBlocksInModelOrder) {
    const hostsim::tuning::ParameterVector v = tuningOfText(contents(kExamples + "tasks.json")).parameters;
    // The texts (task name, buffer sides) are not in it; the subsystem's block comes last.
    EXPECT_EQ(names(v), (std::vector<std::string>{"task.2[0]", "task.3[0]", "fromTask.2[0]", "irq.1[0]", "irq.2[0]",
                                                  "irq.2[1]", "irq.3[0]", "irq.3[1]", "irq.4[0]", "irq.5[0]",
                                                  "irq.5[1]", "toModel.2[0]"}));
    std::vector<double> values;
    for (const auto &p : v) values.push_back(p.value);
    // Runs in step with the names above: entry 7 is irq.3[1], the second element of [64, 65], so
    // its value is 65.
    EXPECT_EQ(values, (std::vector<double>{50, 20000, -1, 1, 5, 3, 64, 65, 0, 1, 0, -1}));
    // The block is an index into the model's block list, not a count of plug-in blocks.
    EXPECT_EQ(v[7].block, 6u);
    EXPECT_EQ(v[7].position, 3);
    EXPECT_EQ(v[7].element, 1u);
}

TEST(ParameterVector, AMatrixGoesColumnByColumnAndFixedParametersStayOut) {
    const hostsim::tuning::ParameterVector v = tuningOfText(R"({"step": 0.01, "blocks": [
        {"name": "gen", "plugin": "testkgx", "parameters": ["records", "t", [1, 2], [[1, 2], [3, 4]]], "fixed": [3]},
        {"name": "other", "plugin": "testkgx", "parameters": ["records", "t", [5], []]}]})").parameters;
    // Position 3 is missing for gen but present for other, as "fixed" counts for its own block
    // only. The empty matrix of other adds no name.
    EXPECT_EQ(names(v), (std::vector<std::string>{"gen.4[0]", "gen.4[1]", "gen.4[2]", "gen.4[3]", "other.3[0]"}));
    // The rows are [1, 2] and [3, 4], so going down the columns gives 1, 3, 2, 4, and entry 1 is
    // 3.
    EXPECT_EQ(v[1].value, 3);
}

TEST(ParameterVector, TheFixedFieldIsCheckedWhenTheModelIsRead) {
    struct Case {
        const char *fixed;
        const char *message;
    };
    const char *const where = "m.json: block 'task' (osjob): field \"fixed\" ";
    const Case cases[] = {
        {"2", "must be an array of parameter positions (1 = the first), such as [2, 7]"},
        {"[0]", "lists 0, but the block has 3 parameters (1 = the first)"},
        {"[4]", "lists 4, but the block has 3 parameters (1 = the first)"},
        {"[2, 3, 2]", "lists 2 twice"},
        {"[1]", "lists 1, a text parameter: texts are never tunable, only numeric parameters are"},
        {"[2.5]", "must list parameter positions as whole numbers (1 = the first), not 2.5"},
        {"[\"2\"]", "must list parameter positions as whole numbers (1 = the first), not \"2\""},
    };
    for (const Case &c : cases) {
        const std::string text = std::string(R"({"step": 0.01, "blocks": [
            {"name": "task", "plugin": "osjob", "parameters": ["t", 1, 2], "fixed": )") + c.fixed + "}]}";
        // Stays empty when nothing is thrown, so a wrong field that the parser accepts fails the
        // comparison below.
        std::vector<std::string> problems;
        try {
            hostsim::model::parseModel(text, "m.json");
        } catch (const hostsim::model::ModelError &e) {
            problems = e.messages();
        }
        // Compares the whole list, so a second message about the same field would fail too.
        EXPECT_EQ(problems, std::vector<std::string>{where + std::string(c.message)}) << c.fixed;
    }
    const char *const good =
        R"({"step": 0.01, "blocks": [{"name": "t", "plugin": "osjob", "parameters": ["t", 1, 2], "fixed": [3, 2]}]})";
    // The list is kept in the order written, not sorted; isTunable searches it from end to end and
    // does not need an order.
    EXPECT_EQ(hostsim::model::parseModel(good, "m.json").blocks[0].fixed, (std::vector<int>{3, 2}));
}

}  // namespace
