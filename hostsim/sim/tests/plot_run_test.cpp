// What veltrane sim draws and logs of its loggers: a unit per signal in the CSV
// header, the legend and a panel per unit; the plot's refusals before the run; its
// time window; the PNG picture; and the progress bar on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "hostsim/sim/tests/sim_testing.h"
#include "tests/support/terminal.h"
#if VA_PLOT_PNG
#include "hostsim/plot/tests/pixels.h"
#endif

using namespace simtest;

namespace {

// Read in binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error, so a plot that was not written shows up as a failed search in the caller.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" occurs twice in "aaa".
std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Two test blocks (each says when it starts) and a ramp, logged by one logger.
std::string logged(const std::string &loggerFields) {
    // The extra fields are spliced in right behind "kind": "logger", so the argument is either
    // empty or begins with a comma. Steps run from 0 to 0.009 s, ten in all, and with slope 1000
    // the ramp rises by 1 a step, from 0 to 9. The ramp goes to input 2, which is the third signal
    // in the header and the legend.
    return R"({"step": 0.001, "stop": 0.009, "blocks": [
        {"name": "a", "plugin": "testsim", "parameters": ["a", "none", 0]},
        {"name": "b", "plugin": "testsim", "parameters": ["b", "none", 0]},
        {"name": "r", "kind": "ramp", "slope": 1000},
        {"name": "scope", "kind": "logger")" + loggerFields + R"(}],
      "lines": [{"from": "a", "to": "scope:0"}, {"from": "b", "to": "scope:1"}, {"from": "r", "to": "scope:2"}]})";
}

TEST(PlotRun, EachSignalCarriesItsUnitAndEachUnitHasItsPanel) {
    Folder dir;
    // Two units are given for three inputs, so set gets V, current gets mA, and the third falls
    // back on the logger's unit V. The third label is missing too, and the block's name r stands
    // in.
    dir.write("m.json", logged(R"(, "labels": ["set", "current"], "units": ["V", "mA"], "unit": "V")"));
    hostsim::ProcessResult r = sim(dir, "m.json", {"--log", "log.csv", "--plot", "p.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The third input has no unit of its own: it takes the logger's.
    EXPECT_EQ(readCsv(dir.file("log.csv")).at(0), (std::vector<std::string>{"time", "set (V)", "current (mA)", "r (V)"}));
    const std::string svg = readFile(dir.file("p.svg"));
    EXPECT_EQ(count(svg, "<clipPath "), 2u) << "a panel for V, one for mA";
    // Panel ids count from 0, so this is where the second panel starts. Whatever text stands
    // before it belongs to the V panel and whatever follows to the mA panel, which lets plain
    // offsets tell in which panel a label was drawn.
    const std::size_t second = svg.find("<clipPath id=\"plot-area-1\"");
    // A missing label gives npos, the largest value, so this comparison fails for it without a
    // further check.
    for (const char *label : {">set (V)<", ">r (V)<", ">V<"}) EXPECT_LT(svg.find(label), second) << label;
    for (const char *label : {">current (mA)<", ">mA<"}) {
        EXPECT_GT(svg.find(label), second) << label;
        // Here npos would pass the comparison above as greater than any offset, so the label's
        // presence needs its own check.
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }

    // Without units the names stand alone; a unit with no input to go with it is an
    // input without a line.
    dir.write("m.json", logged(""));
    r = sim(dir, "m.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readCsv(dir.file("log.csv")).at(0), (std::vector<std::string>{"time", "a", "b", "r"}));
    // The fourth unit belongs to input 3, which no line reaches. Giving a unit is enough to make
    // the logger count that input, so the model is refused.
    dir.write("m.json", logged(R"(, "units": ["V", "V", "V", "A"])"));
    r = sim(dir, "m.json", {"--log", "log.csv"});
    EXPECT_EQ(r.status, 1);
    // A testsim block prints its start call on standard output, so empty output shows that no
    // block was started.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "m.json: block 'scope' (logger): input 3 is not connected\n");
}

TEST(PlotRun, APlotThatCannotBeMadeIsRefusedBeforeTheRun) {
    Folder dir;
    dir.write("m.json", logged(""));
    dir.write("quiet.json", R"({"step": 0.001, "stop": 0.009, "blocks": [
        {"name": "a", "plugin": "testsim", "parameters": ["a", "none", 0]}]})");
    struct Case {
        std::string model;
        std::vector<std::string> args;
        std::string err;
    };
    // The texts are compared whole, so nothing else may be printed. The window cases mark the
    // limits: 0.02 lies past the stop time 0.009, -1 lies before 0, and equal ends are refused
    // because the window would have no width.
    std::vector<Case> cases = {
        {"m.json", {"--plot", "no/such/folder/p.svg"},
         "veltrane: cannot write the plot no/such/folder/p.svg: No such file or directory\n"},
        {"quiet.json", {"--plot", "p.svg"},
         "veltrane: quiet.json: --plot draws the signals of the model's logger blocks, and it has none\n"},
        {"m.json", {"--from", "0.002"}, "veltrane: --from and --to choose the plot's time window: they need --plot\n"},
        {"m.json", {"--plot", "p.svg", "--from", "0.02"},
         "veltrane: --from 0.02 is outside the run's span, 0 to 0.009 s\n"},
        {"m.json", {"--plot", "p.svg", "--to", "-1"}, "veltrane: --to -1 is outside the run's span, 0 to 0.009 s\n"},
        {"m.json", {"--plot", "p.svg", "--from", "0.005", "--to", "0.005"},
         "veltrane: --from 0.005 must be before --to 0.005\n"},
    };
    // The macro is used as a value here and not just in an #if, so the build must define it as 0
    // or 1 in both configurations; leaving it undefined would not compile.
    if (!VA_PLOT_PNG)
        cases.push_back({"m.json", {"--plot", "p.png"},
                         "veltrane: cannot write the plot p.png: this veltrane was built without librsvg, so it "
                         "draws SVG plots only (FILE.svg)\n"});
    // The cases share one folder, so the two checks after the loop cover the whole list: a file
    // left behind by one refused plot would still be there.
    for (const Case &c : cases) {
        hostsim::ProcessResult r = sim(dir, c.model, c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "") << "no block started: " << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir.file("p.svg")));
    EXPECT_FALSE(fs::exists(dir.file("p.png")));
}

// The points of every polyline of the document, in order.
std::vector<std::pair<double, double>> polylinePoints(const std::string &svg) {
    std::vector<std::pair<double, double>> points;
    for (std::size_t at = svg.find("<polyline points=\""); at != std::string::npos;
         at = svg.find("<polyline points=\"", at + 1)) {
        // 18 is the length of the searched text, <polyline points=" with its quote, so start is
        // the first character of the coordinates, which end at the next quote.
        const std::size_t start = at + 18;
        // Pairs are parted by spaces and each is written x,y. std::stod stops at the comma, so
        // "10.5,20" gives 10.5 from the whole pair and 20 from the part after the comma.
        std::istringstream in(svg.substr(start, svg.find('"', start) - start));
        std::string pair;
        while (in >> pair) points.push_back({std::stod(pair), std::stod(pair.substr(pair.find(',') + 1))});
    }
    return points;
}

TEST(PlotRun, AWindowShowsItsSpanAndTheLinesThroughIt) {
    Folder dir;
    // The ramp has no slope given and its value equals the time, so one pair of numbers describes
    // the window on both axes.
    dir.write("m.json", R"({"name": "w", "step": 0.001, "stop": 1, "blocks": [
        {"name": "r", "kind": "ramp"}, {"name": "scope", "kind": "logger"}], "lines": [{"from": "r", "to": "scope"}]})");
    hostsim::ProcessResult r = sim(dir, "m.json", {"--plot", "p.svg", "--from", "0.25", "--to", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir.file("p.svg"));
    // The three escaped bytes are the UTF-8 form of the dash between the model's name and the
    // window.
    EXPECT_NE(svg.find("<title>w \xE2\x80\x94 0.25 s to 0.5 s</title>"), std::string::npos);
    // The ramp's samples from 0.249 s to 0.501 s: the line enters at the left edge
    // and leaves at the right, and its values, 0.25 to 0.5, fill the area.
    const auto points = polylinePoints(svg);
    // front() and back() on an empty vector would be undefined, so the test has to stop here if no
    // line was drawn.
    ASSERT_FALSE(points.empty());
    const std::size_t clip = svg.find("<clipPath id=\"plot-area-0\"><rect x=\"");
    ASSERT_NE(clip, std::string::npos);
    // 36 is the length of the text searched for above, so the number read is the x of the clip
    // rectangle, the left edge of the plot area. std::stod stops at the closing quote.
    const double left = std::stod(svg.substr(clip + 36));
    EXPECT_LT(points.front().first, left);
    EXPECT_GT(points.back().first, 900);
    // In SVG y grows downwards, so a rising line starts at the larger y and the difference is
    // positive.
    EXPECT_GT(points.front().second - points.back().second, 180) << "the values fill the panel's height";
    EXPECT_NE(svg.find(">0.25<"), std::string::npos);
    EXPECT_EQ(svg.find(">0.75<"), std::string::npos) << "no value beyond the window on the axes";
}

#if VA_PLOT_PNG
TEST(PlotRun, APngIsThePictureOfTheSvg) {
    Folder dir;
    // One unit for the whole logger puts the three signals into a single panel, so area 0 below
    // holds every line.
    dir.write("m.json", logged(R"(, "unit": "V")"));
    ASSERT_EQ(sim(dir, "m.json", {"--plot", "p.svg"}).status, 0);
    // The upper-case ending checks that the format is chosen without regard to case.
    hostsim::ProcessResult r = sim(dir, "m.json", {"--plot", "p.PNG"});
    ASSERT_EQ(r.status, 0) << r.err;
    const plottest::Image svg = plottest::renderSvg(readFile(dir.file("p.svg")));
    const plottest::Image png = plottest::readPng(dir.file("p.PNG"));
    EXPECT_EQ(png.width, svg.width);
    EXPECT_EQ(png.height, svg.height);
    // Compared as a bool so that a mismatch does not print both pixel arrays.
    EXPECT_TRUE(png.rgb == svg.rgb) << "the PNG shows what the SVG shows";
    const plottest::Box area = plottest::plotAreas(readFile(dir.file("p.svg"))).at(0);
    // Equal pictures could both be blank, so each of the three signals' colours must also cover
    // more than 50 pixels inside the plot area.
    for (std::uint32_t colour : {plottest::kSeriesColours[0], plottest::kSeriesColours[1], plottest::kSeriesColours[2]})
        EXPECT_GT(plottest::count(png, area, colour), 50) << std::hex << colour;

    // A PNG that cannot be written is refused as an SVG is.
    r = sim(dir, "m.json", {"--plot", "no/such/folder/p.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veltrane: cannot write the plot no/such/folder/p.png: No such file or directory\n");
}

TEST(PlotRun, APngWithoutItsRendererBesideVeltraneIsRefusedBeforeTheRun) {
    Folder dir;
    fs::create_directories(dir.path() / "bin");
    // The program is copied alone into a new folder, so the renderer plotpng.so is not beside it.
    // The --path option still names the build's folder, and the expected message shows that the
    // renderer is looked for beside the program all the same.
    const std::string copy = dir.file("bin/veltrane");
    fs::copy_file(veltranePath(), copy);
    dir.write("m.json", logged(""));
    hostsim::ProcessResult r = hostsim::runProcess(
        copy, {copy, "--path", VA_BIN_DIR, "sim", "m.json", "--plot", "p.png"}, dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "no block started";
    // rfind with position 0 tests for a prefix: what follows the renderer's path, the reason it
    // could not be loaded, is left open and only shown on failure.
    EXPECT_EQ(r.err.rfind("veltrane: cannot write the plot p.png: cannot load the PNG renderer: " + dir.file("bin/plotpng.so"), 0),
              0u)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.file("p.png")));
}
#endif

TEST(PlotRun, TheProgressBarClearsWhatALongerLineLeftOnEachRedraw) {
    // A paced run of 1.5 s shows its bar from half a second on, redrawn every quarter.
    Folder dir;
    dir.write("m.json", R"({"step": 0.01, "stop": 1.5, "blocks": [{"name": "k", "kind": "constant"}]})");
    hostsim::ProcessResult r =
        hostsim::runWithTerminal(veltranePath(), {veltranePath(), "sim", "m.json", "--realtime"}, dir.path().string(),
                                 {}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> redraws;
    // A redraw begins with a carriage return and the bar's opening bracket. Each piece runs up to
    // the next carriage return; the last one may find none, and the huge length that results then
    // takes the rest of the text.
    for (std::size_t at = r.err.find("\r["); at != std::string::npos; at = r.err.find("\r[", at + 1))
        redraws.push_back(r.err.substr(at, r.err.find('\r', at + 1) - at));
    ASSERT_FALSE(redraws.empty()) << r.err;
    for (const std::string &line : redraws) {
        // The sequence ESC [K erases from the cursor to the end of the line. Without it a redraw
        // shorter than the one before would leave the old tail on the screen.
        EXPECT_NE(line.find(" s\033[K"), std::string::npos) << "not cleared to the end: " << line;
        EXPECT_EQ(count(line, " s"), 1u) << line;
    }
    // At the end the bar is cleared away, before the run's own lines.
    const std::size_t cleared = r.err.rfind("\r\033[K");
    ASSERT_NE(cleared, std::string::npos);
    // The erase sequence is four bytes long and holds a bracket itself, so the search for another
    // bar starts behind it.
    EXPECT_EQ(r.err.find('[', cleared + 4), std::string::npos) << r.err;
    // 1.5 s in steps of 0.01 s is 150 intervals, and with the step at 0 that makes 151. The model
    // has no name of its own, so the file's name m is used.
    EXPECT_NE(r.err.find("veltrane: m: 151 steps", cleared), std::string::npos) << r.err;
}

}  // namespace
