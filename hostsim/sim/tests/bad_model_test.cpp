// Models that the runner refuses once it has set their plug-ins up: each gets its
// message, the run does not start (no block prints its start notes) and no log is
// written.
#include <gtest/gtest.h>

#include "hostsim/sim/tests/sim_testing.h"

using namespace simtest;

namespace {

// Runs the veltrane command on models it has to turn down and compares its exit status and error
// text word for word. The table test wraps the fragment of each case into a whole model, writes it
// as m.json in a new folder, runs it with a log requested and looks at the first error line, the
// printed output and the folder. Two further tests take a file that is not valid JSON and a model
// without a stop time. The runs share nothing, so cases can be added or moved freely.
struct Case {
    std::string model;     // the blocks, lines, calls and subsystems of a model with step 0.001
    std::string message;   // the first line on standard error
};

// The body is pasted in after the comma that follows "stop", so it has to be one or more members
// of the top-level object, without braces or a trailing comma. A body of "blocks": [] gives
// {"step": 0.001, "stop": 0.01, "blocks": []}. Several messages quote the step, so changing it
// here changes what they expect.
std::string model(const std::string &body) { return R"({"step": 0.001, "stop": 0.01, )" + body + "}"; }

// Only the first error line is compared. A case whose model has more than one problem therefore
// depends on the order in which they are reported, and a new case is clearest with a single
// problem in it.
TEST(BadModel, EachGetsItsMessageAndNothingRuns) {
    // The values sit just outside what is accepted: with a step of 0.001, a sample time of 0.0015
    // is 1.5 steps, and the offset 0.0025 is 2.5 steps and also beyond its period of 0.002. In the
    // sum case the inputs have widths 2 and 3; the output takes 3, so it is input 0 that gets
    // named. The first message is put together at run time because it quotes the folder searched
    // for plug-ins.
    const Case cases[] = {
        {R"("blocks": [{"name": "a", "plugin": "nosuch"}])",
         "m.json: block 'a' (nosuch): no plug-in named 'nosuch' (looked for nosuch.plx in " + std::string(VA_BIN_DIR) + ")"},
        {R"("blocks": [{"name": "t", "plugin": "osjob", "parameters": ["tCtrl", 50]}])",
         "m.json: block 't' (osjob): expects 3 parameters, 2 given"},
        {R"("blocks": [{"name": "t", "plugin": "osjob", "parameters": ["tCtrl", 300, 0]}])",
         "m.json: block 't' (osjob): Priority must be 0-255."},
        {R"("blocks": [{"name": "out", "plugin": "kqvo", "parameters": ["0x1000", 10, 2]}])",
         "m.json: block 'out' (kqvo): Wrong number of input arguments passed.  Four arguments are expected."},
        {R"("blocks": [{"name": "f", "plugin": "testsim", "parameters": ["f", "setup", 0]}])",
         "m.json: block 'f' (testsim): testsim: told to fail in its set-up"},
        {R"("blocks": [{"name": "k", "kind": "constant"}, {"name": "f", "plugin": "testsim", "parameters": ["f", "none", 0]}],
            "lines": [{"from": "k", "to": "f"}])",
         "m.json: lines[0] (k -> f): block 'f' (testsim) has no input port"},
        {R"("blocks": [{"name": "k", "kind": "constant"}, {"name": "l", "kind": "logger"}], "lines": [{"from": "k:2", "to": "l"}])",
         "m.json: lines[0] (k:2 -> l): block 'k' (constant) has 1 output port"},
        {R"("blocks": [{"name": "buf", "plugin": "osswap", "parameters": ["READ", 0.001]}])",
         "m.json: block 'buf' (osswap): input 0 is not connected"},
        {R"("blocks": [{"name": "k", "kind": "constant", "value": [1, 2, 3]}, {"name": "out", "plugin": "kqvo", "parameters": ["0x1000", 10, 2, 0.001]}],
            "lines": [{"from": "k", "to": "out"}])",
         "m.json: lines[0] (k -> out): widths differ: k gives 3 elements, out takes 2"},
        {R"("blocks": [{"name": "a", "kind": "constant", "value": [1, 2]}, {"name": "b", "kind": "constant", "value": [1, 2, 3]},
                       {"name": "s", "kind": "sum"}, {"name": "l", "kind": "logger"}],
            "lines": [{"from": "a", "to": "s:0"}, {"from": "b", "to": "s:1"}, {"from": "s", "to": "l"}])",
         "m.json: block 's' (sum): input 0 has width 2 and the output 3 (inputs have one width, or width 1 to go to every element)"},
        {R"("blocks": [{"name": "k", "kind": "constant", "value": [1, 2, 3]}, {"name": "g", "kind": "gain", "gain": [1, 2]},
                       {"name": "l", "kind": "logger"}],
            "lines": [{"from": "k", "to": "g"}, {"from": "g", "to": "l"}])",
         "m.json: block 'g' (gain): field \"gain\" has 2 elements for an input of width 3"},
        {R"("blocks": [{"name": "k", "kind": "constant", "value": [1, 2, 3]}, {"name": "d", "kind": "delay", "initial": [0, 0]},
                       {"name": "l", "kind": "logger"}],
            "lines": [{"from": "k", "to": "d"}, {"from": "d", "to": "l"}])",
         "m.json: block 'd' (delay): field \"initial\" has 2 elements for an input of width 3"},
        {R"("blocks": [{"name": "wave", "kind": "sine"}, {"name": "s", "kind": "sum", "signs": "+-"}, {"name": "g", "kind": "gain"},
                       {"name": "buf", "plugin": "osswap", "parameters": ["WRITE", -1]}],
            "lines": [{"from": "wave", "to": "s:0"}, {"from": "buf", "to": "s:1"}, {"from": "s", "to": "g"}, {"from": "g", "to": "buf"}])",
         "m.json: algebraic loop: s -> g -> buf -> s (each needs the output of the one before it in the same step; a unit delay in the loop breaks it)"},
        {R"("blocks": [{"name": "wave", "kind": "sine"}, {"name": "buf", "plugin": "osswap", "parameters": ["WRITE", 0.0015]}],
            "lines": [{"from": "wave", "to": "buf"}])",
         "m.json: block 'buf' (osswap): sample time 0.0015 is not a multiple of the step 0.001"},
        {R"("blocks": [{"name": "wave", "kind": "sine", "sample": [0.002, 0.0025]}, {"name": "l", "kind": "logger"}],
            "lines": [{"from": "wave", "to": "l"}])",
         "m.json: block 'wave' (sine): offset 0.0025 of sample time 0.002 is not a multiple of the step 0.001 from 0 up to below the period"},
        {R"("blocks": [{"name": "wave", "kind": "sine"}, {"name": "buf", "plugin": "osswap", "parameters": ["WRITE", -2]}],
            "lines": [{"from": "wave", "to": "buf"}])",
         "m.json: block 'buf' (osswap): sample time -2 is none of: a period (a multiple of the step), 0 (every step), -1 (inherited), Inf (the first step only)"},
        {R"("blocks": [{"name": "job", "plugin": "osjob", "parameters": ["tCtrl", 50, 0]}], "calls": [{"from": "job", "to": "body"}],
            "subsystems": [{"name": "body", "blocks": [{"name": "wave", "kind": "sine"}, {"name": "buf", "plugin": "osswap", "parameters": ["WRITE", 0.01]}],
                            "lines": [{"from": "wave", "to": "buf"}]}])",
         "m.json: block 'buf' (osswap): sample time 0.01 in subsystem 'body': a block of a called subsystem runs when called and must inherit its sample time (-1)"},
        {R"("blocks": [{"name": "job", "plugin": "osjob", "parameters": ["tCtrl", 50, 0]}, {"name": "l", "kind": "logger"}],
            "lines": [{"from": "job", "to": "l"}])",
         "m.json: lines[0] (job -> l): output 0 of block 'job' (osjob) carries calls, not a signal: connect it in \"calls\""},
        {R"("blocks": [{"name": "wave", "kind": "sine"}, {"name": "buf", "plugin": "osswap", "parameters": ["WRITE", -1]}],
            "lines": [{"from": "wave", "to": "buf"}], "calls": [{"from": "buf", "to": "s"}], "subsystems": [{"name": "s", "blocks": []}])",
         "m.json: calls[0] (buf -> s): element 0 of block 'buf' (osswap) is not a call output"},
        {R"("blocks": [{"name": "job", "plugin": "osjob", "parameters": ["tCtrl", 50, 0]}], "calls": [{"from": "job:1", "to": "s"}],
            "subsystems": [{"name": "s", "blocks": []}])",
         "m.json: calls[0] (job:1 -> s): element 1 of block 'job' (osjob) is not a call output"},
        {R"("blocks": [{"name": "p", "kind": "pulse", "period": 0}, {"name": "l", "kind": "logger"}], "lines": [{"from": "p", "to": "l"}])",
         "m.json: block 'p' (pulse): field \"period\" must be a positive number of seconds"},
        {R"("blocks": [{"name": "w", "kind": "sine", "amplitude": [1, 2], "bias": [0, 1, 2]}])",
         "m.json: block 'w' (sine): fields \"amplitude\" (2 elements) and \"bias\" (3 elements) differ in length"},
    };
    // The folder is new for each case, so a log found in it can only come from that case's run.
    // The checks print the model's text when they fail, since all cases go through the same lines
    // and the line number alone would not tell them apart.
    for (const Case &c : cases) {
        Folder dir;
        dir.write("m.json", model(c.model));
        // The log is requested so that its absence below means something: without the option no
        // log.csv would be expected in the first place.
        hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv"});
        EXPECT_EQ(r.status, 1) << c.model;
        std::vector<std::string> err = lines(r.err);
        // Reading err[0] needs at least one line. This check leaves the whole test when it fails,
        // so the cases after a silent one are not run.
        ASSERT_FALSE(err.empty()) << c.model;
        EXPECT_EQ(err[0], c.message);
        // Only standard output is searched; a message on standard error may contain the word
        // without failing the case.
        EXPECT_EQ(r.out.find("start"), std::string::npos) << r.out;
        // Not even an empty file or a header may be left, so the refusal has to come before the
        // log is created.
        EXPECT_FALSE(fs::exists(dir.file("log.csv"))) << c.model;
    }
}

TEST(BadModel, AFileErrorNamesTheFileAndItsPosition) {
    Folder dir;
    // The stray comma is at column 13 of the second line: a space, the eight characters of
    // "blocks" with its quotes, the colon, a space and the bracket take columns 1 to 12.
    dir.write("m.json", "{\"step\": 0.001,\n \"blocks\": [,]}");
    hostsim::ProcessResult r = sim(dir, "m.json");
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is compared, newline included, so a second message would fail
    // the test.
    EXPECT_EQ(r.err, "m.json: bad JSON at line 2, column 13: while reading value - unexpected ','; expected '[', '{', or a literal\n");
}

TEST(BadModel, ARunNeedsAStopTime) {
    Folder dir;
    // Apart from the stop time this model is acceptable, even with no blocks, which the second run
    // below relies on.
    dir.write("m.json", R"({"step": 0.001, "blocks": []})");
    hostsim::ProcessResult r = sim(dir, "m.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "m.json: the model gives no \"stop\" time, and no --stop was given\n");
    // The same file runs once the command line gives a stop time, which shows that nothing else
    // was in the way.
    EXPECT_EQ(sim(dir, "m.json", {"--stop", "0.01"}).status, 0);
}

}  // namespace
