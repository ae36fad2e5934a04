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

// The macro must expand to a string literal or something else std::string can be built from; the
// examples are read from the source tree, not from the build folder.
const std::string kExamples = std::string(VA_SOURCE_DIR) + "/examples/";

// A file that can't be opened gives an empty string, not an error here; the failure then shows in
// whatever uses the text.
std::string contents(const std::string &path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses the text and runs the whole set-up and its end calls. The file name "m.json" is only a
// label for messages.
hostsim::tuning::ModelTuning tuningOfText(const std::string &text) {
    // One loader serves every call, so each test reuses it and a plug-in has to stand being set up
    // and ended repeatedly in one process.
    static hostsim::Loader loader({VA_BIN_DIR});
    return hostsim::tuning::tuningOf(hostsim::model::parseModel(text, "m.json"), loader);
}

// The empty text adds no bytes, so its expected value is the untouched offset basis, which checks
// the start state and the word order apart from the multiplication.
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
        // strlen leaves out the terminating zero, which would otherwise be hashed as one more
        // byte.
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
        {"tasks.json", {0x89f364a8, 0x0d9fb546, 0x6632ca1f, 0xec4ca665}},
        {"loopback.json", {0x5ea1f9c1, 0xb6856ed4, 0x26034a5f, 0x908add6b}},
    };
    for (const Case &c : cases) {
        const std::string text = contents(kExamples + c.example);
        EXPECT_EQ(tuningOfText(text).checksum, c.checksum) << c.example;
        // The second set-up in the same process must give the same value: state that a plug-in
        // keeps from its first set-up and that alters widths or sample times would show here.
        EXPECT_EQ(tuningOfText(text).checksum, c.checksum) << c.example << ", again";
    }
}

// Every occurrence of each from replaced by its to; each must occur.
std::string edited(std::string text, const std::vector<std::pair<std::string, std::string>> &edits) {
    // The edits run in order, each on the result of the one before, so a later edit can pick up a
    // placeholder that an earlier one left.
    for (const auto &[from, to] : edits) {
        std::size_t at = text.find(from);
        // A text that doesn't occur is reported but does not stop the test. Without this check, an
        // edit that no longer matches the example would leave the model unchanged, and a test
        // expecting an equal checksum would pass for nothing.
        EXPECT_NE(at, std::string::npos) << from;
        // The search resumes behind the inserted text. This matters where the replacement contains
        // the text it replaces, as in "a block more", whose new text ends with the old one:
        // searching from the same place would find it again without end.
        for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    }
    return text;
}

// One variation of an example: what names it in a failure message, and edits are the text
// replacements that make it.
struct Change {
    const char *what;
    std::vector<std::pair<std::string, std::string>> edits;
};

// Each change is applied to the unedited example, so the cases are independent of each other.
TEST(ModelChecksum, EveryStructuralChangeGivesAnotherChecksum) {
    const std::string tasks = contents(kExamples + "tasks.json");
    const Checksum base = tuningOfText(tasks).checksum;
    // Swaps go through the placeholder X. For the lines, irq5 moves from port 0 to X, irq3 from
    // port 1 to 0, then X becomes 1; without X the two ends could not be told apart after the
    // first edit. Quotes around a name keep a rename exact: "irq" in quotes does not touch "irq3".
    // Making a parameter fixed changes no value or size, only its tunable byte in the hashed
    // stream, from 1 to 0.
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
        EXPECT_NE(tuningOfText(text).checksum, base) << c.what;
    }
}

// The counterpart of the test above: what is edited here must stay out of the hashed stream. The
// edits keep the number of elements, since [64, 65] to [70, 71] is a change of value but a third
// element would be one of structure. The texts may change their length too, as "from task" to
// "task" does, because neither their content nor their size is hashed.
TEST(ModelChecksum, ChangesOfValuesKeepTheChecksum) {
    const std::string tasks = contents(kExamples + "tasks.json");
    const Checksum base = tuningOfText(tasks).checksum;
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

// Reduces a vector to its names, in order, so that one comparison checks both membership and order
// and prints readable differences.
std::vector<std::string> names(const hostsim::tuning::ParameterVector &v) {
    std::vector<std::string> out;
    for (const auto &p : v) out.push_back(p.name);
    return out;
}

TEST(ParameterVector, HoldsEveryNumericElementOfEveryBlockInModelOrder) {
    const hostsim::tuning::ParameterVector v = tuningOfText(contents(kExamples + "tasks.json")).parameters;
    // The texts (task name, buffer sides) and sample times are not in it; a built-in
    // block's numeric fields stand where the block stands, in its kind's order, those
    // the model leaves out at their defaults; the subsystems' blocks come last.
    EXPECT_EQ(names(v),
              (std::vector<std::string>{
                  "wave.amplitude[0]", "wave.frequency[0]", "wave.phase[0]", "wave.bias[0]", "task.2[0]", "task.3[0]",
                  "fromTask.2[0]", "irq3.amplitude[0]", "irq3.period[0]", "irq3.duty[0]", "irq3.delay[0]",
                  "irq5.amplitude[0]", "irq5.period[0]", "irq5.duty[0]", "irq5.delay[0]", "irq.1[0]", "irq.2[0]",
                  "irq.2[1]", "irq.3[0]", "irq.3[1]", "irq.4[0]", "irq.5[0]", "irq.5[1]", "controller.gain[0]",
                  "toModel.2[0]", "number3.value[0]", "number5.value[0]"}));
    std::vector<double> values;
    for (const auto &p : v) values.push_back(p.value);
    // Stands element for element beside the names above: irq.3 holds 64 and 65, at indexes 18 and
    // 19.
    EXPECT_EQ(values, (std::vector<double>{1, 25, 0, 0, 50, 20000, -1, 1, 0.005, 0.2, 0.002, 1, 0.01, 0.1, 0.002, 1, 5,
                                           3, 64, 65, 0, 1, 0, 2, -1, 3, 5}));
    // Index 19 is irq.3[1]. Its block is 6 although only five blocks have entries before it,
    // because block counts into the model's whole block list, including blocks that add nothing to
    // the vector.
    EXPECT_EQ(v[19].block, 6u);
    EXPECT_EQ(v[19].position, 3);
    EXPECT_EQ(v[19].element, 1u);
    // A built-in's entry is told from a plug-in's by its field name and position 0, which no
    // dialog parameter has.
    EXPECT_EQ(v[23].field, "gain");
    EXPECT_EQ(v[23].position, 0);
}

// The amplitude of two elements gives two entries, while phase and bias, which the model leaves
// out, give one each from their defaults. The logger gives none.
TEST(ParameterVector, ABuiltInBlocksFixedFieldsStayOutAndTheChecksumFollows) {
    const std::string base = R"({"step": 0.01, "blocks": [
        {"name": "wave", "kind": "sine", "amplitude": [1, 2], "frequency": 3},
        {"name": "k", "kind": "gain", "gain": 2}, {"name": "scope", "kind": "logger"}],
      "lines": [{"from": "wave", "to": "k"}, {"from": "k", "to": "scope"}]})";
    const auto all = tuningOfText(base);
    EXPECT_EQ(names(all.parameters), (std::vector<std::string>{"wave.amplitude[0]", "wave.amplitude[1]",
                                                               "wave.frequency[0]", "wave.phase[0]", "wave.bias[0]",
                                                               "k.gain[0]"}));
    std::string fixed = base;
    // 15 is the length of the replaced text, closing brace included, so the new text has to bring
    // its own brace. Fixing phase shows that a field the model never mentions can be taken out as
    // well.
    fixed.replace(fixed.find("\"frequency\": 3}"), 15, "\"frequency\": 3, \"fixed\": [\"frequency\", \"phase\"]}");
    const auto some = tuningOfText(fixed);
    EXPECT_EQ(names(some.parameters),
              (std::vector<std::string>{"wave.amplitude[0]", "wave.amplitude[1]", "wave.bias[0]", "k.gain[0]"}));
    // No value, width or element count differs between the two models; the tunable bytes of
    // frequency and phase alone make the checksums differ.
    EXPECT_NE(some.checksum, all.checksum);
}

// In gen, positions 1 and 2 are texts and 3 is fixed, so only the matrix at 4 is left. In other,
// the empty matrix at 4 adds no entry. A fixed position does not renumber the ones after it: the
// matrix keeps the name gen.4.
TEST(ParameterVector, AMatrixGoesColumnByColumnAndFixedParametersStayOut) {
    const hostsim::tuning::ParameterVector v = tuningOfText(R"({"step": 0.01, "blocks": [
        {"name": "gen", "plugin": "testkgx", "parameters": ["records", "t", [1, 2], [[1, 2], [3, 4]]], "fixed": [3]},
        {"name": "other", "plugin": "testkgx", "parameters": ["records", "t", [5], []]}]})").parameters;
    EXPECT_EQ(names(v), (std::vector<std::string>{"gen.4[0]", "gen.4[1]", "gen.4[2]", "gen.4[3]", "other.3[0]"}));
    // The rows are [1, 2] and [3, 4], so column by column the elements are 1, 3, 2, 4 and element
    // 1 is 3; row by row it would be 2.
    EXPECT_EQ(v[1].value, 3);
}

// Only parseModel is called here, so these errors have to come from the model's text alone, before
// any set-up.
TEST(ParameterVector, TheFixedFieldIsCheckedWhenTheModelIsRead) {
    struct Case {
        const char *fixed;
        const char *message;
    };
    const char *const where = "m.json: block 'task' (osjob): field \"fixed\" ";
    // The block has three parameters, a text and two numbers, so 0 and 4 lie just outside the
    // valid positions, and 1 is in range but names the text.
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
        // Stays empty when parseModel does not throw, so a wrong "fixed" that is accepted fails
        // the comparison below.
        std::vector<std::string> problems;
        try {
            hostsim::model::parseModel(text, "m.json");
        } catch (const hostsim::model::ModelError &e) {
            problems = e.messages();
        }
        // Compares the whole list, so a second message about the same mistake fails the test too.
        EXPECT_EQ(problems, std::vector<std::string>{where + std::string(c.message)}) << c.fixed;
    }
    // The same checks for a built-in block, whose "fixed" lists field names in place of positions.
    struct FieldCase {
        const char *fixed;
        const char *message;
    };
    const char *const inSine = "m.json: block 'w' (sine): field \"fixed\" ";
    // "sample" is a field a built-in block can have, but it isn't among the numeric ones, so it is
    // refused like an unknown name. A position such as 2 is refused with the same message.
    const FieldCase fieldCases[] = {
        {"\"bias\"", "must be an array of field names, such as [\"frequency\"]"},
        {"[\"sample\"]", "lists \"sample\", which is no numeric field of a sine block (those are: amplitude, "
                          "frequency, phase, bias)"},
        {"[2]", "lists 2, which is no numeric field of a sine block (those are: amplitude, frequency, phase, bias)"},
        {"[\"bias\", \"bias\"]", "lists \"bias\" twice"},
    };
    for (const FieldCase &c : fieldCases) {
        const std::string text =
            std::string(R"({"step": 0.01, "blocks": [{"name": "w", "kind": "sine", "fixed": )") + c.fixed + "}]}";
        std::vector<std::string> problems;
        try {
            hostsim::model::parseModel(text, "m.json");
        } catch (const hostsim::model::ModelError &e) {
            problems = e.messages();
        }
        EXPECT_EQ(problems, std::vector<std::string>{inSine + std::string(c.message)}) << c.fixed;
    }
    // A valid list is kept in the order written, [3, 2], and not sorted; isTunable searches it
    // from the start and needs no order.
    const char *const good =
        R"({"step": 0.01, "blocks": [{"name": "t", "plugin": "osjob", "parameters": ["t", 1, 2], "fixed": [3, 2]}]})";
    EXPECT_EQ(hostsim::model::parseModel(good, "m.json").blocks[0].fixed, (std::vector<int>{3, 2}));
}

}  // namespace
