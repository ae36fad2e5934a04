// veltrane blocks, and the descriptions behind it, as a user sees them: every block
// listed, each shown in full with the parameters its plug-in declares, the README's
// tables the command's own, and a broken description named with what is wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hostsim/blocks/builtin_kinds.h"
#include "hostsim/model/kinds.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the built veltrane program as a child process and checks its status, output and error text
// against the source tree's descriptions, the kind table and the README. sourceDescriptions()
// reads the descriptions as plain JSON, so the expected values do not pass through the reader
// under test. Folder gives the error cases a search path of their own, where a description can be
// broken without touching the source tree. The build must define VA_BIN_DIR and VA_SOURCE_DIR.
hostsim::ProcessResult veltrane(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VA_BIN_DIR) + "/veltrane");
    return hostsim::runProcess(args);
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::ostringstream text;
    // A file that cannot be opened gives empty text, so the failure shows later, in the JSON
    // parser or in a comparison.
    text << in.rdbuf();
    return text.str();
}

// The block descriptions of the source tree, blocks/NAME/NAME.block.json, by name.
std::map<std::string, json> sourceDescriptions() {
    std::map<std::string, json> found;
    for (const auto &entry : fs::directory_iterator(fs::path(VA_SOURCE_DIR) / "blocks")) {
        // Only a folder holding a description named after the folder itself counts; others are
        // passed over silently.
        const fs::path file = entry.path() / (entry.path().filename().string() + ".block.json");
        if (fs::exists(file)) found[entry.path().filename().string()] = json::parse(readFile(file));
    }
    return found;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Whether a line of the listing is "  NAME   summary".
bool listed(const std::string &out, const std::string &name, const std::string &summary) {
    for (const std::string &line : lines(out)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // Only the indent, the first word and the end of the line are compared, so the column
        // width may change freely. The length test must come before compare(), which throws when
        // the start position wraps past the end of the line.
        if (line.rfind("  ", 0) == 0 && first == name && line.size() >= summary.size() &&
            line.compare(line.size() - summary.size(), summary.size(), summary) == 0)
            return true;
    }
    return false;
}

TEST(Blocks, TheSourceHoldsADescriptionOfEveryBlock) {
    const auto described = sourceDescriptions();
    // The names are written out because the other tests loop over whatever descriptions exist and
    // would not notice one that had vanished.
    for (const char *name : {"kqvo", "tlvo", "kqvi", "tlvi", "rzbits", "rzvirq", "rzvi", "rzvo", "pbvo", "pbbo",
                             "pbvi", "pbbi", "osjob", "osswap", "osirq"})
        EXPECT_TRUE(described.count(name)) << name;
}

TEST(Blocks, ListsEveryPluginFoundAndEveryKindOneALine) {
    auto r = veltrane({"blocks"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const auto &[name, description] : sourceDescriptions())
        EXPECT_TRUE(listed(r.out, name, description["summary"].get<std::string>())) << name << " in\n" << r.out;
    for (const hostsim::blocks::BlockInfo &k : hostsim::blocks::builtinKinds())
        EXPECT_TRUE(listed(r.out, k.name, k.summary)) << k.name << " in\n" << r.out;
    // Plug-ins that are no blocks are found too, and said to be what they are.
    EXPECT_NE(r.out.find("\nOther plug-ins found (commands, test blocks):\n"), std::string::npos) << r.out;
    for (const char *other : {"tgtlink", "srcfmt", "testvec"})
        EXPECT_TRUE(listed(r.out, other, "no block description beside it")) << other << " in\n" << r.out;
}

// What a description says of the parameters is what the plug-in declares: as many as
// its set-up asks for, on the interface it is built on.
TEST(Blocks, EachDescriptionCountsTheParametersItsPluginAsksFor) {
    // Used only for plug-ins that refuse the call, whose message spells the count as a word. Any
    // count but four or five makes at() throw, which fails the test.
    const std::map<std::size_t, std::string> countWord = {{4, "Four"}, {5, "Five"}};
    for (const auto &[name, description] : sourceDescriptions()) {
        const std::size_t count = description["parameters"].size();
        auto r = veltrane({"call", "--sizes", name, "0", "[]", "[]", "0"});
        if (r.status != 0) {
            // The first VME boards refuse a wrong count in words of their own.
            EXPECT_NE(r.err.find(countWord.at(count) + " arguments are expected"), std::string::npos) << name << ": " << r.err;
            EXPECT_EQ(description["interface"], "vector") << name;
            continue;
        }
        // The newlines at both ends force a match of the whole line; without the last one, an
        // expected count of 1 would also match 12.
        EXPECT_NE(r.out.find("\n7 numSFcnParams " + std::to_string(count) + "\n"), std::string::npos) << name << ":\n" << r.out;
        // Ties the interface the description claims to the version number the plug-in itself
        // reports.
        const std::string version = description["interface"] == "port" ? "5200229" : "5200214";
        EXPECT_NE(r.out.find("\n19 version " + version + "\n"), std::string::npos) << name << ":\n" << r.out;
    }
}

TEST(Blocks, ShowsAPluginInFullWithEachParameterByPosition) {
    for (const auto &[name, description] : sourceDescriptions()) {
        auto r = veltrane({"blocks", name});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.out.rfind(name + ": " + description["summary"].get<std::string>() + "\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("  plug-in " + std::string(VA_BIN_DIR) + "/" + name + ".plx, " +
                             description["interface"].get<std::string>() + " interface"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\n  inputs:  " + description["inputs"].get<std::string>() + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  outputs: " + description["outputs"].get<std::string>() + "\n"), std::string::npos) << r.out;
        // Comparing the two truth values checks both directions: the phrase must appear when
        // ioPorts is true and be absent when it is false.
        EXPECT_EQ(r.out.find("reaches the I/O ports") != std::string::npos, description["ioPorts"].get<bool>()) << name;
        // Carried from one parameter to the next, so each heading is searched for from the
        // previous match onwards and a list in the wrong order fails.
        std::size_t at = 0;
        int position = 1;
        for (const json &p : description["parameters"]) {
            std::string unit = p["unit"];
            // Follows the padding in showPlugin(), two columns for the number and then a space:
            // position 3 is followed by two spaces, position 10 by one.
            std::string head = "\n  " + std::to_string(position) + (position < 10 ? "  " : " ") +
                               p["name"].get<std::string>() + " (" + (unit.empty() ? "" : unit + "; ") +
                               (p["tunable"].get<bool>() ? "tunable" : "fixed") + ")\n";
            at = r.out.find(head, at);
            // It has to stop the test here, since a failed search would otherwise become the start
            // of the next one.
            ASSERT_NE(at, std::string::npos) << name << ": no " << head << " in order in\n" << r.out;
            ++position;
        }
    }
}

TEST(Blocks, ShowsABuiltinKindWithItsFieldsAndDefaults) {
    for (const hostsim::model::KindInfo &kind : hostsim::model::kinds()) {
        auto r = veltrane({"blocks", kind.name});
        ASSERT_EQ(r.status, 0) << kind.name << ": " << r.err;
        EXPECT_EQ(r.out.rfind(std::string(kind.name) + ": ", 0), 0u) << r.out;
        for (const hostsim::model::Field &f : kind.fields)
            EXPECT_NE(r.out.find("\n    " + std::string(f.name) + " = "), std::string::npos) << f.name << " in\n" << r.out;
        // showKind() prints the kind's own name whichever name was typed, so the two outputs must
        // be identical.
        for (const char *alias : kind.aliases) EXPECT_EQ(veltrane({"blocks", alias}).out, r.out) << alias;
    }
    auto sine = veltrane({"blocks", "sine"});
    // One default of each sort: a number straight from the kind table, and a text from
    // builtin_kinds.cpp shown in its place.
    EXPECT_NE(sine.out.find("\n    frequency = 1 (Hz; tunable)\n        the frequency\n"), std::string::npos) << sine.out;
    EXPECT_NE(sine.out.find("\n    sample = 0, every step (s; fixed)\n"), std::string::npos) << sine.out;
}

// Every field the kind table gives a built-in block is described: a field added to
// the table without its meaning fails here.
TEST(Blocks, EveryFieldOfEveryKindHasItsMeaning) {
    // With equal sizes, the loop below is known to cover the whole kind table.
    ASSERT_EQ(hostsim::blocks::builtinKinds().size(), hostsim::model::kinds().size());
    for (const hostsim::blocks::BlockInfo &k : hostsim::blocks::builtinKinds()) {
        EXPECT_FALSE(k.summary.empty()) << k.name;
        EXPECT_FALSE(k.inputs.empty()) << k.name;
        EXPECT_FALSE(k.outputs.empty()) << k.name;
        for (const hostsim::blocks::ParameterInfo &p : k.parameters) {
            // describe() leaves the meaning empty when the texts lack the field, and that is what
            // this catches.
            EXPECT_FALSE(p.meaning.empty()) << k.name << "." << p.name;
            EXPECT_FALSE(p.fallback.empty()) << k.name << "." << p.name;
        }
    }
}

TEST(Blocks, AnUnknownNameGetsItsCloseMatches) {
    struct Case {
        std::string name, err;
    };
    // Covers a near miss of a plug-in, one of a kind, a name close to nothing, and a plug-in found
    // without a description. pbvx differs by one letter from pbvi and pbvo and by two from pbbi,
    // and the expected text lists them in that order.
    const Case cases[] = {
        {"pbvx", "veltrane: no block named 'pbvx'; did you mean 'pbvi', 'pbvo' or 'pbbi'? (./veltrane blocks lists them all)\n"},
        {"sinus", "veltrane: no block named 'sinus'; did you mean 'sine'? (./veltrane blocks lists them all)\n"},
        {"nothing", "veltrane: no block named 'nothing' (./veltrane blocks lists them all)\n"},
        {"tgtlink", "veltrane: the plug-in 'tgtlink' (" VA_BIN_DIR "/tgtlink.plx) has no block description beside it: "
                    "it is a command or a test block, not a block to use\n"},
    };
    for (const Case &c : cases) {
        auto r = veltrane({"blocks", c.name});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err);
        // A refusal goes to standard error alone, so a caller that captures the output gets
        // nothing to mistake for a block.
        EXPECT_EQ(r.out, "");
    }
}

// A folder of the test's own, with a copy of a plug-in and a description beside it.
class Folder {
public:
    // The process id keeps test processes running at the same time out of each other's folder.
    Folder() : path_(fs::temp_directory_path() / ("blocks-test-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        // A plug-in file is needed as well, because the catalog looks for a description only
        // beside a plug-in the loader has found.
        fs::copy_file(fs::path(VA_BIN_DIR) / "pbbi.plx", path_ / "pbbi.plx");
    }
    ~Folder() { fs::remove_all(path_); }
    std::string describe(const std::string &text) const {
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // veltrane starts. Opening it truncates the file, so each case replaces the one before.
        std::ofstream(path_ / "pbbi.block.json") << text;
        return (path_ / "pbbi.block.json").string();
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

TEST(Blocks, ABrokenDescriptionIsNamedWithWhatIsWrong) {
    const Folder dir;
    json good = json::parse(readFile(fs::path(VA_SOURCE_DIR) / "blocks/pbbi/pbbi.block.json"));
    // Each copy gets exactly one change from a description that reads well, so the message
    // expected for it has a single possible cause.
    json noSummary = good, extra = good, wrongName = good, badTunable = good, badInterface = good;
    noSummary.erase("summary");
    extra["colour"] = "red";
    wrongName["name"] = "pbvo";
    // Index 1 is the second parameter, and the expected message names it with the same index.
    badTunable["parameters"][1]["tunable"] = "no";
    badInterface["interface"] = "serial";
    struct Case {
        std::string text, problem;
    };
    const Case cases[] = {
        {noSummary.dump(), "missing field \"summary\""},
        {extra.dump(), "unknown field \"colour\""},
        {wrongName.dump(), "describes \"pbvo\", not the plug-in its file is named after"},
        {badTunable.dump(), "parameters[1]: field \"tunable\" must be true or false"},
        {badInterface.dump(), "field \"interface\" must be \"port\" or \"vector\""},
        {"{\"name\": ", "bad JSON: "},
    };
    for (const Case &c : cases) {
        const std::string file = dir.describe(c.text);
        // The same fault must surface both when the block is asked for by name and when all are
        // listed, since the listing reads every description it finds. The two forms also put
        // --path before and after the command.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--path", dir.path(), "blocks", "pbbi"}, {"blocks", "--path", dir.path()}}) {
            auto r = veltrane(args);
            EXPECT_EQ(r.status, 1) << c.problem;
            // Only the start is compared, because after "bad JSON: " the words are the parser's
            // own.
            EXPECT_EQ(r.err.rfind("veltrane: " + file + ": " + c.problem, 0), 0u) << r.err;
        }
    }
    // Mended, the copy is the one shown: the first folder of the path wins.
    dir.describe(good.dump());
    // This also shows that the earlier failures came from the description and not from the copied
    // plug-in or the search path.
    auto r = veltrane({"--path", dir.path(), "blocks", "pbbi"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  plug-in " + dir.path() + "/pbbi.plx,"), std::string::npos) << r.out;
}

// ext --list names each tunable parameter as its block's description does: element e
// of dialog parameter p of a block stands beside the description's parameter p.
TEST(Blocks, ExternalModeListsEachParameterWithItsDialogName) {
    const auto described = sourceDescriptions();
    for (const char *model : {"loopback.json", "tasks.json", "digital.json"}) {
        auto r = veltrane({"ext", std::string(VA_SOURCE_DIR) + "/examples/" + model, "--list"});
        ASSERT_EQ(r.status, 0) << model << ": " << r.err;
        const json m = json::parse(readFile(fs::path(VA_SOURCE_DIR) / "examples" / model));
        // Maps block name to plug-in name for the blocks at the top and those inside subsystems;
        // built-in blocks stay out, which is how the loop below recognises them.
        std::map<std::string, std::string> pluginOf;
        for (const json &b : m["blocks"])
            if (b.contains("plugin")) pluginOf[b["name"]] = b["plugin"];
        // The empty array stands in when a model has no subsystems, so the loop simply does not
        // run.
        for (const json &sub : m.value("subsystems", json::array()))
            for (const json &b : sub["blocks"])
                if (b.contains("plugin")) pluginOf[b["name"]] = b["plugin"];
        std::size_t checked = 0;
        for (const std::string &line : lines(r.out)) {
            // "  [2] dac.3[0] = 0  Initial Output"
            std::istringstream words(line);
            std::string index, name, equals, value;
            // Lines that do not read as index, name, equals sign and value, such as headings, are
            // skipped.
            if (!(words >> index >> name >> equals >> value) || equals != "=") continue;
            std::string title;
            // Takes the rest of the line with its leading blanks, which is why the expected title
            // below starts with two spaces.
            std::getline(words, title);
            // For "dac.3[0]" the dot is at 3 and the bracket at 5, so the block is dac and the one
            // character between them gives position 3. Searching from the end keeps a block name
            // that contains dots whole.
            const std::size_t dot = name.rfind('.'), open = name.rfind('[');
            const std::string block = name.substr(0, dot);
            // A built-in block's field is named, not numbered ("wave.amplitude[0]").
            if (!pluginOf.contains(block)) continue;
            const std::size_t position = std::stoul(name.substr(dot + 1, open - dot - 1));
            const json &parameters = described.at(pluginOf.at(block))["parameters"];
            // Must stop the test before the lookup below, which would index past the end of the
            // array.
            ASSERT_LE(position, parameters.size()) << line;
            EXPECT_EQ(title, "  " + parameters[position - 1]["name"].get<std::string>()) << model << ": " << line;
            ++checked;
        }
        // Without this the test would pass on output in which no line matched the expected form.
        EXPECT_GT(checked, 0u) << model << ":\n" << r.out;
    }
}

// The README's tables of blocks are what veltrane blocks --markdown prints, each
// table whole, so that the two never disagree.
TEST(Blocks, TheReadmeTablesAreTheCommandsOwn) {
    auto r = veltrane({"blocks", "--markdown"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string readme = readFile(fs::path(VA_SOURCE_DIR) / "README.md");
    ASSERT_FALSE(r.out.empty());
    // The last table then ends without a newline, just as the first does once it is cut at the
    // blank line, so the loop can give each one back.
    const std::string out = r.out.substr(0, r.out.size() - 1);  // without the last newline
    std::size_t tables = 0;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find("\n\n", start);
        if (end == std::string::npos) end = out.size();
        const std::string table = out.substr(start, end - start) + "\n";
        // The newline in front pins the table to the start of a line, and the one after it demands
        // a blank line, so a README table with an extra row at its end does not match.
        EXPECT_NE(readme.find("\n" + table + "\n"), std::string::npos)
            << "README.md lacks this table (./veltrane blocks --markdown):\n" << table;
        ++tables;
        // Steps over the two newlines; after the last table this passes the end and stops the
        // loop.
        start = end + 2;
    }
    // Guards against a run in which one of the tables was missing or the output did not split
    // where expected.
    EXPECT_EQ(tables, 2u);
}

}  // namespace
