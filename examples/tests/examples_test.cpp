// The examples run as a user runs them, with their logs checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostsim/sim/tests/sim_testing.h"
#if VA_PLOT_PNG
#include "hostsim/plot/tests/pixels.h"
#endif

namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<double>>;

struct Example : ::testing::Test {
    simtest::Folder dir;

    hostsim::ProcessResult run(const std::string &example, std::vector<std::string> args = {}) {
        return simtest::sim(dir, std::string(VA_EXAMPLES_DIR) + "/" + example, std::move(args));
    }

    // The log's header and its rows as numbers (an empty cell is NaN).
    std::pair<std::vector<std::string>, Table> log() {
        const simtest::Table cells = simtest::readCsv(dir.file("log.csv"));
        if (cells.empty()) return {};
        Table rows;
        for (std::size_t r = 1; r < cells.size(); ++r) {
            std::vector<double> row(cells[0].size(), NAN);
            for (std::size_t c = 0; c < row.size() && c < cells[r].size(); ++c)
                if (!cells[r][c].empty()) row[c] = std::strtod(cells[r][c].c_str(), nullptr);
            rows.push_back(row);
        }
        return {cells[0], rows};
    }
};

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The code a 12-bit converter spanning [0, 5] V gives for v, as a voltage.
double quantised(double v) {
    double code = std::min(std::floor(v * 4096 / 5), 4095.0);
    return code * 5 / 4096;
}

TEST_F(Example, LoopbackReadsBackTheQuantisedSineAtEveryStep) {
    hostsim::ProcessResult r = run("loopback.json", {"--log", "log.csv", "--plot", "loopback.svg", "--port-log", "ports.log"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\npbvo: Hardware Access Enabled\n\npbvi: Hardware Access Enabled\n");
    auto [header, rows] = log();
    EXPECT_EQ(header, (std::vector<std::string>{"time", "set (V)", "read back (V)"}));
    ASSERT_EQ(rows.size(), 2001u);
    const double count = 5.0 / 4096;
    double lowest = 5, highest = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        double t = 0.001 * static_cast<double>(k);
        ASSERT_NEAR(rows[k][0], t, 1e-12);
        ASSERT_NEAR(rows[k][1], 2.5 + 2.5 * std::sin(2 * M_PI * t), 1e-9);
        ASSERT_LE(std::fabs(rows[k][2] - quantised(rows[k][1])), count) << "t=" << t;
        lowest = std::min(lowest, rows[k][2]);
        highest = std::max(highest, rows[k][2]);
    }
    EXPECT_LT(lowest, count);
    EXPECT_GT(highest, 5 - 2 * count);

    // The board's log: the start's writes, then each step's DAC write and conversion.
    std::ifstream ports(dir.file("ports.log"));
    std::string first, line, last;
    std::getline(ports, first);
    EXPECT_EQ(first, "0 0x304 w 0x00");
    std::size_t accesses = 1;
    for (; std::getline(ports, line); last = line) ++accesses;
    EXPECT_GT(accesses, 2001u * 6);
    EXPECT_EQ(last, "2 0x305 w 0x00");  // the final output, at the end of the run

    // The plot renders in a real SVG renderer.
    std::string png = dir.file("loopback.png");
    hostsim::ProcessResult rendered =
        hostsim::runProcess("/usr/bin/rsvg-convert", {"rsvg-convert", "-o", png, dir.file("loopback.svg")});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_GT(fs::file_size(png), 1000u);
    std::ifstream svg(dir.file("loopback.svg"));
    std::stringstream text;
    text << svg.rdbuf();
    EXPECT_NE(text.str().find("loopback"), std::string::npos);
    EXPECT_NE(text.str().find("read back"), std::string::npos);
}

TEST_F(Example, DigitalLineFollowsTheLevelWithHysteresis) {
    hostsim::ProcessResult r = run("digital.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto [header, rows] = log();
    EXPECT_EQ(header, (std::vector<std::string>{"time", "level (V)", "line (bit)"}));
    ASSERT_EQ(rows.size(), 1001u);
    // The line is read back in the step that writes it: set above 3, cleared below 1,
    // kept in between (it starts cleared, from the initial output 0).
    double line = 0;
    int switches = 0;
    for (const auto &row : rows) {
        double next = row[1] > 3 ? 1 : row[1] < 1 ? 0 : line;
        switches += next != line;
        line = next;
        ASSERT_EQ(row[2], line) << "t=" << row[0] << " level " << row[1];
    }
    EXPECT_EQ(switches, 4);
}

TEST_F(Example, TasksRunTheTaskTheBufferAndTheHandlersWhenAsked) {
    hostsim::ProcessResult r = run("tasks.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto [header, rows] = log();
    EXPECT_EQ(header, (std::vector<std::string>{"time", "wave (V)", "from task (V)", "irq 3 (irq number)", "irq 5 (irq number)"}));
    // The task's body runs every step: its gained wave comes back through the double
    // buffer in the same step.
    std::vector<std::string> handlers;
    std::size_t bodyRuns = 0;
    for (const auto &row : rows) {
        if (!std::isnan(row[1])) {
            EXPECT_DOUBLE_EQ(row[2], 2 * row[1]) << row[0];
            ++bodyRuns;
        }
        if (!std::isnan(row[3])) handlers.push_back("3@" + std::to_string(std::lround(row[0] * 1000)));
        if (!std::isnan(row[4])) handlers.push_back("5@" + std::to_string(std::lround(row[0] * 1000)));
    }
    // irq 3 asks at steps 2, 7, 12, 17, irq 5 at 2 and 12; where both ask, the lower
    // interrupt number runs first although it is the later element.
    EXPECT_EQ(handlers, (std::vector<std::string>{"3@2", "5@2", "3@7", "3@12", "5@12", "3@17"}));
    EXPECT_EQ(bodyRuns, 21u) << "one row of the task's signals per step";
}

TEST_F(Example, FeedbackSettlesOnItsSetpoint) {
    hostsim::ProcessResult r = run("feedback.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto [header, rows] = log();
    EXPECT_EQ(header, (std::vector<std::string>{"time", "setpoint (V)", "output (V)"}));
    ASSERT_EQ(rows.size(), 501u);
    // The loop's state follows the setpoint's step one step late, a fifth of the way a step.
    EXPECT_EQ(rows[100][1], 2);
    EXPECT_EQ(rows[100][2], 0);
    EXPECT_DOUBLE_EQ(rows[101][2], 0.4);
    EXPECT_DOUBLE_EQ(rows[102][2], 0.4 + 0.2 * 1.6);
    EXPECT_NEAR(rows[500][2], 2, 1e-9);
}

#if VA_PLOT_PNG
// The box cut into vertical bands of equal width.
std::vector<plottest::Box> bands(const plottest::Box &area, int n) {
    std::vector<plottest::Box> out;
    const int width = (area.right - area.left) / n;
    for (int i = 0; i < n; ++i) out.push_back({area.left + i * width, area.top, area.left + (i + 1) * width, area.bottom});
    return out;
}

// The set sine and its read-back agree to a count: both traces show all along.
void expectBothTraces(const plottest::Image &image, const plottest::Box &area, const std::string &what) {
    for (const plottest::Box &band : bands(area, 10))
        for (std::size_t s = 0; s < 2; ++s)
            EXPECT_GT(plottest::count(image, band, plottest::kSeriesColours[s]), 20)
                << what << ": series " << s << " hidden in x " << band.left << " to " << band.right;
}

TEST_F(Example, LoopbackPlotShowsTheSetSineAndItsReadBackAllAlong) {
    hostsim::ProcessResult r = run("loopback.json", {"--plot", "loopback.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir.file("loopback.svg"));
    const plottest::Box area = plottest::plotAreas(svg).at(0);
    const plottest::Image image = plottest::renderSvg(svg);
    expectBothTraces(image, area, "loopback.svg");
    for (const char *label : {">set (V)<", ">read back (V)<"}) EXPECT_NE(svg.find(label), std::string::npos) << label;

    // The README's picture is this plot, drawn by the program.
    const plottest::Image readme = plottest::readPng(std::string(VA_SOURCE_DIR) + "/docs/loopback.png");
    EXPECT_EQ(readme.width, image.width);
    EXPECT_EQ(readme.height, image.height);
    expectBothTraces(readme, area, "docs/loopback.png");
}

TEST_F(Example, TasksPlotShowsEachHandlerAtTheStepsItRan) {
    hostsim::ProcessResult r = run("tasks.json", {"--plot", "tasks.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = readFile(dir.file("tasks.svg"));
    const std::vector<plottest::Box> areas = plottest::plotAreas(svg, 0);
    ASSERT_EQ(areas.size(), 3u) << "scope, handled3, handled5";
    const plottest::Image image = plottest::renderSvg(svg);
    const std::uint32_t blue = plottest::kSeriesColours[0];
    // The handlers' loggers record only when called: a mark at each call's step
    // (irq 3 at 2, 7, 12, 17 ms, irq 5 at 2 and 12 ms), nothing in between.
    const std::pair<std::size_t, std::vector<int>> handlers[] = {{1, {2, 7, 12, 17}}, {2, {2, 12}}};
    for (const auto &[panel, calls] : handlers) {
        const plottest::Box &area = areas[panel];
        for (int ms = 0; ms <= 20; ++ms) {
            const int x = area.left + static_cast<int>(std::lround(ms / 20.0 * (area.right - area.left)));
            const int seen = plottest::count(image, {x - 3, area.top, x + 4, area.bottom}, blue);
            if (std::find(calls.begin(), calls.end(), ms) != calls.end())
                EXPECT_GT(seen, 20) << "panel " << panel << ": no mark at " << ms << " ms";
            else
                EXPECT_EQ(seen, 0) << "panel " << panel << ": drawn at " << ms << " ms, where no call was";
        }
    }
}
#endif

// The VME blocks matter in the code generated for the target; on this host they are
// ground blocks. Code generation lists them: they have no records of their own.
TEST_F(Example, VmeBlocksAreListedByCodeGeneration) {
    std::vector<std::string> argv = {simtest::veltranePath(), "kgx", std::string(VA_EXAMPLES_DIR) + "/vme.json", "-o",
                                     "vme.kgx"};
    hostsim::ProcessResult r = hostsim::runProcess(argv[0], argv, dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("9 vector-interface blocks without records"), std::string::npos) << r.err;
    const std::string kgx = readFile(dir.file("vme.kgx"));
    for (const char *block : {"\"analogOut\" plugin \"kqvo\"", "\"irqIn\" plugin \"rzvirq\"", "\"moduleOut\" plugin \"rzvo\""})
        EXPECT_NE(kgx.find(std::string("without-records ") + block), std::string::npos) << block;
}

TEST_F(Example, VmeBlocksOfBothFamiliesSetUpAndRun) {
    hostsim::ProcessResult r = run("vme.json", {"--log", "log.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The module's blocks say at the start that they behave as ground blocks.
    EXPECT_EQ(count(r.out, "The I/O devices on your computer cannot be accessed from Orvinta."), 4u);
    EXPECT_EQ(count(r.out, "The I/O devices on the target system cannot be accessed from Orvinta."), 1u);
    auto [header, rows] = log();
    ASSERT_EQ(header.size(), 16u);
    // Each signal with its unit: the port's bits apart from the voltages.
    EXPECT_EQ(header[1], "kqvi[0] (V)");
    EXPECT_EQ(header[7], "rzbits (bits)");
    ASSERT_EQ(rows.size(), 11u);
    for (const auto &row : rows) {
        for (std::size_t c = 1; c < row.size(); ++c) EXPECT_EQ(row[c], 0.0) << header[c];
    }
}

}  // namespace
