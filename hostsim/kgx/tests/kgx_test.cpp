// veltrane kgx as a user runs it: the examples' files against their golden copies,
// every record read back against what the blocks wrote, the failures that leave no
// file, and the output's name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "framework/dispatch.h"
#include "hostsim/kgx/tests/kgx_file.h"
#include "hostsim/model/reader.h"
#include "hostsim/sim/plugin_block.h"
#include "hostsim/sim/setup.h"
#include "hostsim/sim/tests/sim_testing.h"
#include "hostsim/tuning/model_tuning.h"
#include "tests/support/recording_writer.h"

namespace {

using simtest::Folder;

// Runs the veltrane program's kgx command as a child process and judges it from outside: by its
// exit status, its error text, the files left in the folder and their bytes. What the file should
// hold comes from two sources, the golden copies and the blocks themselves, whose writer calls are
// recorded in the test's own process and compared with the parsed output. Each test works in a
// Folder of its own, so a listing of that folder also shows a stray temporary file. The later
// tests go through a shell, or hold the process by its pid, to set a umask or a limit or to stop
// and kill it during its write.
const std::string kExamples = std::string(VA_SOURCE_DIR) + "/examples/";

// The process runs inside the folder, so relative names in `args`, and an output named after the
// model, land there, and messages show them without a path.
hostsim::ProcessResult kgx(const Folder &dir, std::vector<std::string> args) {
    std::vector<std::string> argv = {simtest::veltranePath(), "kgx"};
    argv.insert(argv.end(), args.begin(), args.end());
    return hostsim::runProcess(simtest::veltranePath(), argv, dir.path().string());
}

// Binary mode keeps the bytes exact. A file that cannot be opened gives an empty string, not a
// failure, so a caller that needs the file to exist has to check for that itself.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory iteration has no fixed order, so the names are sorted; the lists they are compared
// with must be in the same byte order. Subfolders are listed like files.
std::vector<std::string> filesIn(const Folder &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A model of test blocks whose records hold texts and numbers that are hard to write
// and read back exactly.
const char *const kAwkwardValues = R"({
  "name": "awkward", "step": 0.001,
  "blocks": [
    {"name": "first", "plugin": "testkgx", "parameters": [
      "records", "a \"quoted\" back\\slash,\nnew line\ttab \u0001 \u007f and \u00fc",
      [0.1, 0.3333333333333333, 1e-310, 5e-324, -0.0, 1.7976931348623157e308, 123456789.125, -2.5e-7, 1e22,
       9007199254740993],
      [[1, 2, 3], [4, 5, 6.000000000000001]]]},
    {"name": "second", "plugin": "testkgx", "parameters": ["records", "", [-1e-5], [[2.5]]]}
  ]
})";

TEST(KgxExamples, EachExampleWritesItsGoldenFile) {
    for (const char *example : {"tasks", "loopback"}) {
        SCOPED_TRACE(example);
        Folder dir;
        hostsim::ProcessResult r = kgx(dir, {kExamples + example + ".json", "-o", "out.kgx"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string golden = contents(kExamples + example + ".kgx");
        ASSERT_FALSE(golden.empty()) << "no golden file " << example << ".kgx";
        EXPECT_EQ(kgxtest::firstDifference(golden, contents(dir.file("out.kgx"))), "");
        // The output alone may remain: a temporary name left behind by a successful run would fail
        // here.
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.kgx"});
    }
}

// What each port-interface block hands to the writer operations, in model order,
// recorded by a recording writer installed in each block's record in this process.
std::vector<std::vector<hostsim::WriterCall>> writtenByTheBlocks(const std::string &modelFile) {
    // Declared before the simulation, so it is destroyed after it.
    hostsim::Loader loader({VA_BIN_DIR});
    const hostsim::model::Model m = hostsim::model::readModel(modelFile);
    std::unique_ptr<hostsim::sim::Simulation> sim = hostsim::sim::setUp(m, loader);
    std::vector<std::vector<hostsim::WriterCall>> calls;
    for (const hostsim::model::Block &modelBlock : m.blocks) {
        auto *b = dynamic_cast<hostsim::sim::PluginBlock *>(sim->blocks[modelBlock.index].get());
        // Blocks of other kinds give a null cast and are skipped, as are plugin blocks without the
        // port interface. The rest stay in model order, so entry s of the result belongs to
        // section s of the file.
        if (!b || !b->record().portInterface()) continue;
        hostsim::RecordingWriter writer;
        // The writer has to be in place before the code-generation flag is called, because that
        // call is what makes the block write. A new writer for each block keeps the calls of
        // different blocks apart.
        writer.install(b->record().extension());
        EXPECT_TRUE(b->record().flag(b->plugin(), PLX_FLAG_KGX).ok);
        calls.push_back(writer.calls);
    }
    EXPECT_TRUE(hostsim::tuning::endSetUp(*sim).empty());
    return calls;
}

// Compares bytes because == holds for 0.0 and -0.0, which would hide a lost sign. The test for
// empty keeps a possibly null data() away from memcmp.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(KgxFile, EveryRecordReadsBackAsTheBlocksWroteIt) {
    Folder dir;
    const std::string awkward = dir.write("awkward.json", kAwkwardValues);
    // Indexed by the value type of the recorded call: 1 is a text, 3 a number, 4 a vector and 5 a
    // matrix. The empty entries are types that no record here is expected to have.
    const char *const types[] = {"", "text", "", "number", "vector", "matrix"};
    // The awkward model has to stay last: each pass overwrites out.kgx, and the checks after the
    // loop read the file that the last pass left.
    for (const std::string &model : {kExamples + "tasks.json", kExamples + "loopback.json", awkward}) {
        SCOPED_TRACE(model);
        hostsim::ProcessResult r = kgx(dir, {model, "-o", "out.kgx"});
        ASSERT_EQ(r.status, 0) << r.err;
        const kgxtest::File file = kgxtest::parse(contents(dir.file("out.kgx")));
        const auto written = writtenByTheBlocks(model);
        // An assertion, not an expectation, since the loop below indexes both lists with the same
        // s.
        ASSERT_EQ(file.sections.size(), written.size());
        for (std::size_t s = 0; s < written.size(); ++s) {
            SCOPED_TRACE(file.sections[s].path);
            const std::vector<kgxtest::Record> &records = file.sections[s].records;
            ASSERT_EQ(records.size(), written[s].size());
            for (std::size_t k = 0; k < records.size(); ++k) {
                const hostsim::WriterCall &c = written[s][k];
                const kgxtest::Record &rec = records[k];
                SCOPED_TRACE("record " + std::to_string(k) + " " + rec.name);
                if (c.kind == hostsim::WriterCall::Kind::Line) {
                    EXPECT_EQ(rec.kind, "line");
                    EXPECT_EQ(rec.text, c.text);
                    // A line has a text and nothing else, so the comparisons of name, type, size
                    // and values do not apply to it.
                    continue;
                }
                EXPECT_EQ(rec.kind, c.kind == hostsim::WriterCall::Kind::NameValue ? "value" : "parameter");
                EXPECT_EQ(rec.name, c.name);
                EXPECT_EQ(rec.type, types[c.type]);
                EXPECT_EQ(rec.dtype, c.dataTypeId);
                EXPECT_EQ(rec.rows, c.rows);
                EXPECT_EQ(rec.columns, c.columns);
                // A name-value call takes no descriptive text, as testkgx's "Matrix" call shows,
                // while its "Gains" call passes one; so the text is compared for parameters alone.
                if (c.kind == hostsim::WriterCall::Kind::Parameter) {
                    EXPECT_EQ(rec.text, c.text);
                }
                EXPECT_EQ(rec.valueText, c.valueText);
                EXPECT_TRUE(sameBits(rec.values, c.values));
            }
        }
    }
    // The awkward values did reach the file: the denormals, the negative zero, the
    // text with its quote, line break and control characters.
    const kgxtest::File file = kgxtest::parse(contents(dir.file("out.kgx")));
    ASSERT_EQ(file.sections.size(), 2u);
    EXPECT_EQ(file.sections[0].records[1].valueText, "a \"quoted\" back\\slash,\nnew line\ttab \x01 \x7f and \xc3\xbc");
    const std::vector<double> &numbers = file.sections[0].records[3].values;
    ASSERT_EQ(numbers.size(), 10u);
    // The smallest positive double: a writer that dropped denormals would turn it into 0.
    EXPECT_EQ(numbers[3], 5e-324);
    // Comparing with -0.0 would also accept 0.0, so the sign bit itself is tested.
    EXPECT_TRUE(std::signbit(numbers[4]));
    // The model gives the matrix by rows, [1, 2, 3] and [4, 5, 6.000000000000001]; the file holds
    // it by columns, so 1 and 4 come first, then 2 and 5.
    EXPECT_EQ(file.sections[0].records[5].values, (std::vector<double>{1, 4, 2, 5, 3, 6.000000000000001}));
}

// The block "fine" stands before the failing one and writes its records without error, so the
// failure comes when part of the output has already been produced. Both cases also write a line
// before they fail.
TEST(KgxFailures, ABlockThatFailsOrWritesWhatTheHostRefusesLeavesNoFile) {
    struct Case {
        const char *what;
        const char *message;
    };
    const Case cases[] = {
        {"error",
         "m.json: block 'gen' (testkgx): code generation failed: testkgx: told to fail in its code generation"},
        {"refuse",
         "m.json: block 'gen' (testkgx): code generation failed: the host cannot write record \"Raw\": value type 0 "
         "has no layout in a .kgx file (the file holds texts, numbers, vectors and matrices of doubles)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder dir;
        dir.write("m.json", std::string(R"({"name": "m", "step": 0.01, "blocks": [
            {"name": "fine", "plugin": "testkgx", "parameters": ["records", "t", [1], [[1]]]},
            {"name": "gen", "plugin": "testkgx", "parameters": [")") + c.what + R"(", "t", [1], [[1]]]}]})");
        // Without -o, and with an older file under the output name.
        dir.write("m.kgx", "an older file\n");
        hostsim::ProcessResult r = kgx(dir, {"m.json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(simtest::lines(r.err),
                  (std::vector<std::string>{c.message,
                                            "veltrane: no code-generation file written; m.kgx was not touched"}));
        EXPECT_EQ(contents(dir.file("m.kgx")), "an older file\n");
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"m.json", "m.kgx"}));
    }
}

// The two cases fail at different steps: in a missing folder the file cannot be written at all,
// while a folder under the output's name stands in the way of the replacement.
TEST(KgxFailures, AnOutputThatCannotBeWrittenIsNamed) {
    Folder dir;
    std::filesystem::create_directory(dir.path() / "taken.kgx");
    struct Case {
        const char *output;
        const char *message;
    };
    const Case cases[] = {
        {"missing/out.kgx", "veltrane: cannot write missing/out.kgx: No such file or directory"},
        {"taken.kgx", "veltrane: cannot replace taken.kgx: Is a directory"},
    };
    for (const Case &c : cases) {
        hostsim::ProcessResult r = kgx(dir, {kExamples + "tasks.json", "-o", c.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(simtest::lines(r.err), std::vector<std::string>{c.message});
    }
    // The failed replacement has also left no temporary file beside the folder.
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"taken.kgx"});
}

TEST(KgxFailures, ABadModelGetsTheMessagesOfARun) {
    Folder dir;
    const std::vector<std::string> models = {
        dir.write("unknown.json", R"({"step": 0.01, "blocks": [{"name": "j", "plugin": "nosuchblock"}]})"),
        dir.write("count.json",
                  R"({"step": 0.01, "blocks": [{"name": "j", "plugin": "osjob", "parameters": ["t", 1]}]})"),
        dir.write("json.json", R"({"step": 0.01, "blocks": [}")"),
    };
    for (const std::string &model : models) {
        SCOPED_TRACE(model);
        // Both commands get the same path text, so messages that quote it can be equal byte for
        // byte.
        hostsim::ProcessResult made = kgx(dir, {model});
        hostsim::ProcessResult run = simtest::sim(dir, model, {"--stop", "1"});
        EXPECT_EQ(made.status, 1);
        EXPECT_EQ(run.status, 1);
        // Without this check two silent failures would pass as equal messages.
        EXPECT_FALSE(made.err.empty());
        EXPECT_EQ(made.err, run.err);
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"count.json", "json.json", "unknown.json"}));
}

TEST(KgxFile, TheOutputIsNamedAfterTheModelAndListsTheVectorInterfaceBlocks) {
    Folder dir;
    // Begins after the opening brace and ends with the closing one, so the same blocks serve a
    // model with a name and one without.
    const char *const blocks = R"("step": 0.01, "blocks": [
        {"name": "vout", "plugin": "kqvo", "parameters": ["0x1000", 10, 1, 0.01]},
        {"name": "zero", "kind": "constant", "value": 0},
        {"name": "gen", "plugin": "testkgx", "parameters": ["records", "t", [1], [[1]]]}],
      "lines": [{"from": "zero", "to": "vout"}]})";
    dir.write("named.json", std::string(R"({"name": "plant", )") + blocks);
    dir.write("unnamed.json", std::string("{") + blocks);
    hostsim::ProcessResult r = kgx(dir, {"named.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "gen" is the port-interface block and "vout" the one without records; the constant "zero" is
    // counted in neither number.
    EXPECT_EQ(r.err,
              "veltrane: plant: wrote plant.kgx: 1 port-interface block, 1 vector-interface block without records\n");
    r = kgx(dir, {"unnamed.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The model's own name wins over its file's: named.json gives plant.kgx. Without a name the
    // file's stem is used, so unnamed.json gives unnamed.kgx.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"named.json", "plant.kgx", "unnamed.json", "unnamed.kgx"}));
    const kgxtest::File file = kgxtest::parse(contents(dir.file("plant.kgx")));
    ASSERT_EQ(file.header.size(), 5u);
    EXPECT_EQ(file.header[0], "kgx 1");
    EXPECT_EQ(file.header[1], "model \"plant\"");
    EXPECT_EQ(file.header[2], "base-step 0.01");
    EXPECT_EQ(file.header[4], "without-records \"vout\" plugin \"kqvo\"");
    ASSERT_EQ(file.sections.size(), 1u);
    EXPECT_EQ(file.sections[0].path, "gen");
    // testkgx registers no input ports, hence the empty list.
    EXPECT_EQ(file.sections[0].inputWidths, "[]");
}

// veltrane kgx ARGS... through a shell that first runs `setUp` (a umask, a limit).
hostsim::ProcessResult kgxAfter(const Folder &dir, const std::string &setUp, std::vector<std::string> args) {
    // The argument after the script becomes $0, here the program's path, and the rest become "$@",
    // which passes each one on unsplit. With exec the program takes the shell's place, keeps its
    // umask and limits, and its own exit status or killing signal is what the caller sees.
    std::vector<std::string> argv = {"/bin/sh", "-c", setUp + "; exec \"$0\" kgx \"$@\"", simtest::veltranePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return hostsim::runProcess("/bin/sh", argv, dir.path().string(), {}, "", 60);
}

// Returns a value, so it cannot use ASSERT; after a failed stat the test goes on with a zeroed
// struct.
struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(KgxFile, TheOutputReplacesTheOlderFileInOneStepWithTheModeOfANewFile) {
    // The mode is 0666 without the umask's bits: 022 leaves 0644 and 077 leaves 0600.
    for (const auto &[umask, mode] : {std::pair{"022", 0644}, std::pair{"077", 0600}}) {
        SCOPED_TRACE(std::string("umask ") + umask);
        Folder dir;
        // A new file, then one over an older file that has a second name.
        hostsim::ProcessResult r =
            kgxAfter(dir, std::string("umask ") + umask, {kExamples + "loopback.json", "-o", "new.kgx"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(statOf(dir.file("new.kgx")).st_mode & 07777, static_cast<mode_t>(mode));
        dir.write("out.kgx", "an older file\n");
        ::chmod(dir.file("out.kgx").c_str(), 0640);
        // The second name keeps the old inode alive. Writing into the old file would change what
        // both names show, while a rename over out.kgx leaves "older" as it was. It also keeps the
        // old inode number from being reused, which the comparison below relies on.
        ASSERT_EQ(::link(dir.file("out.kgx").c_str(), dir.file("older").c_str()), 0);
        r = kgxAfter(dir, std::string("umask ") + umask, {kExamples + "loopback.json", "-o", "out.kgx"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(contents(dir.file("out.kgx")), contents(std::string(VA_SOURCE_DIR) + "/examples/loopback.kgx"));
        // The older file's 0640 must not be carried over to the new one.
        EXPECT_EQ(statOf(dir.file("out.kgx")).st_mode & 07777, static_cast<mode_t>(mode));
        EXPECT_NE(statOf(dir.file("out.kgx")).st_ino, statOf(dir.file("older")).st_ino);
        EXPECT_EQ(contents(dir.file("older")), "an older file\n");
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"new.kgx", "older", "out.kgx"}));
    }
}

// Killed by the file-size limit in the middle of its write (SIGXFSZ, whose default
// ends the process as SIGKILL does): no temporary file is left, and an older output
// stays as it was.
TEST(KgxFailures, AKgxKilledWhileItWritesLeavesNoTemporaryFile) {
    Folder dir;
    // With a limit of 0 the first byte written to a file raises the signal, so no clean-up code of
    // the program gets to run.
    hostsim::ProcessResult r = kgxAfter(dir, "ulimit -f 0", {kExamples + "tasks.json", "-o", "out.kgx"});
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{});
    // Again with an older output, which must keep its name and its bytes.
    dir.write("out.kgx", "an older file\n");
    r = kgxAfter(dir, "ulimit -f 0", {kExamples + "tasks.json", "-o", "out.kgx"});
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.kgx"});
    EXPECT_EQ(contents(dir.file("out.kgx")), "an older file\n");
}

// The same with SIGKILL, sent while the process holds its output open: stopped there,
// the folder shows no temporary name, and killed, it leaves none.
TEST(KgxFailures, AKgxKilledWithItsOutputOpenLeavesNoTemporaryFile) {
    Folder dir;
    // A million numbers make the write last long enough for the polling below to catch it.
    std::string numbers = "1";
    for (int k = 1; k < 1000000; ++k) numbers += ",1";
    const std::string gen = R"({"name": "gen", "plugin": "testkgx", "parameters": ["records", "t", [)";
    dir.write("big.json", R"({"name": "big", "step": 0.01, "blocks": [)" + gen + numbers + "], [[1]]]}]}");
    // The links under /proc show resolved paths, so the folder must be resolved as well. The
    // trailing slash keeps a sibling folder with a longer name from matching.
    const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
    bool caught = false;
    // The process may finish before it is seen with its output open, so the race is tried up to 20
    // times.
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
        // Written afresh for each attempt, as one that ran to its end has replaced it.
        dir.write("out.kgx", "an older file\n");
        const std::vector<std::string> argv = {simtest::veltranePath(), "kgx", "big.json", "-o", "out.kgx"};
        hostsim::RunningProcess p = hostsim::startProcess(argv[0], argv, dir.path().string());
        const std::string fds = "/proc/" + std::to_string(p.pid) + "/fd";
        // Its output is open once one of its files is in the folder (the model is read
        // and closed before the output is made).
        for (;;) {
            std::error_code ec;
            // `gone` stays true when the listing is empty. A process that has ended but was not
            // yet waited for keeps its /proc entry, so its end shows as an error or as an empty
            // list.
            bool open = false, gone = true;
            for (const auto &fd : std::filesystem::directory_iterator(fds, ec)) {
                gone = false;
                std::error_code linkError;
                // A descriptor can close between the listing and this read; the error form then
                // gives an empty path, which matches nothing.
                const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
                // Linux shows a file without a name as a path in its folder marked as deleted, so
                // such an output is recognised too.
                open = open || (target.starts_with(folder) && !target.ends_with("/big.json"));
            }
            if (ec || gone) break;
            if (open && ::kill(p.pid, SIGSTOP) == 0) {
                caught = true;
                break;
            }
        }
        if (caught) {
            // Looked at while the process is stopped, so the folder is seen in the middle of the
            // write.
            EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"big.json", "out.kgx"}));
            ::kill(p.pid, SIGKILL);
        }
        // Waits for the child in every attempt, caught or not, so none is left behind.
        const hostsim::ProcessResult r = hostsim::finishProcess(p, 60);
        if (caught) {
            EXPECT_EQ(r.status, 128 + SIGKILL);
        }
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"big.json", "out.kgx"}));
        const std::string left = contents(dir.file("out.kgx"));
        // Either content is right, depending on how far the process came: the old file whole, or
        // the new one from its first line.
        EXPECT_TRUE(left == "an older file\n" || left.starts_with("kgx 1\nmodel \"big\"")) << left.substr(0, 100);
    }
    // Without one caught attempt the checks above would have shown nothing about a kill.
    EXPECT_TRUE(caught) << "the output was never seen open";
}

// Temporary files named after the output whose process is gone are removed by the
// next write; those of a running process, and other names, are left.
TEST(KgxFile, TemporaryFilesOfProcessesThatAreGoneAreRemoved) {
    Folder dir;
    // Gives a pid that did belong to a process and no longer does, once the child has been waited
    // for.
    const pid_t gone = ::fork();
    // Leaves without the exit handlers and buffered output copied from the test process.
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string running = std::to_string(::getpid());
    // The first two names are to go. The others each differ in one respect: the pid is running
    // (this test's own), the number after the pid is missing, or the output's name is another.
    for (const std::string &name :
         {"out.kgx.tmp" + std::to_string(gone) + "-0", "out.kgx.tmp" + std::to_string(gone) + "-12",
          "out.kgx.tmp" + running + "-0", "out.kgx.tmp" + std::to_string(gone),
          "other.kgx.tmp" + std::to_string(gone) + "-0"})
        dir.write(name, "left\n");
    hostsim::ProcessResult r = kgx(dir, {kExamples + "loopback.json", "-o", "out.kgx"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> kept = {"other.kgx.tmp" + std::to_string(gone) + "-0", "out.kgx",
                                     "out.kgx.tmp" + std::to_string(gone), "out.kgx.tmp" + running + "-0"};
    // The order depends on the digits of the two pids, so it cannot be written down in advance.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(filesIn(dir), kept);
}

}  // namespace
