// The SVG plot as a user gets it: a document valid against the SVG 1.1 DTD that a
// real SVG renderer draws at its declared size, with the model's name and span in
// its title, every series in its legend, and the cases a run produces (flat lines,
// gaps, off-scale values, one sample, none, very many) drawn as such.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "hostsim/plot/svg_plot.h"
#include "hostsim/process.h"

namespace {

namespace fs = std::filesystem;
using hostsim::PlotData;
using hostsim::PlotPanel;
using hostsim::PlotSeries;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Absolute paths, so a different xmllint or rsvg-convert found first on PATH is not picked up.
const char *const kXmllint = "/usr/bin/xmllint";
const char *const kRenderer = "/usr/bin/rsvg-convert";

// Goes through the public entry point, so the tests judge the finished document and none of the
// internal layout steps.
std::string render(const PlotData &data) {
    std::ostringstream out;
    hostsim::writeSvgPlot(out, data);
    return out.str();
}

// Evenly spaced times from 0 to stop with both ends included: n = 3 and stop = 2 give 0, 1, 2. A
// single time is 0, since the division by n - 1 would otherwise be 0 / 0, a NaN.
std::vector<double> timesFor(std::size_t n, double stop) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = n == 1 ? 0 : stop * static_cast<double>(i) / static_cast<double>(n - 1);
    return t;
}

// A run of the loopback example: a sine and its 12-bit read-back in one panel.
PlotData loopback(std::size_t n = 2001) {
    // The time vector's end must match the stop time returned below, or the samples would not span
    // the whole x axis.
    PlotPanel scope{"scope", "V", timesFor(n, 2), {{"set", {}}, {"read back", {}}}};
    for (double t : scope.time) {
        const double v = 2.5 + 2.5 * std::sin(2 * M_PI * t);
        scope.series[0].values.push_back(v);
        // Rounds to one of the codes 0 to 4095 and scales back, in steps of 5 / 4095, about 1.2
        // mV. For example 2.5 becomes code 2047.5, rounds to 2048 and reads back as 2.5006.
        scope.series[1].values.push_back(std::round(v / 5 * 4095) * 5 / 4095);
    }
    return {"loopback", 0, 2, {scope}};
}

// Gives every panel the unit "V" and names its series "signal 0", "signal 1" and so on. Series
// lengths are not compared with the time vector, so a test can pass an empty or short series on
// purpose.
PlotPanel panelOf(std::string title, std::vector<double> time, std::vector<std::vector<double>> series) {
    PlotPanel p{std::move(title), "V", std::move(time), {}};
    for (std::size_t i = 0; i < series.size(); ++i)
        p.series.push_back({"signal " + std::to_string(i), std::move(series[i])});
    return p;
}

// Noise in [0, 1] with a spike of +100 and one of -100, for decimation.
PlotPanel spiky(std::size_t n, std::size_t up, std::size_t down, unsigned seed) {
    // The caller's seed fixes the noise, so a failure can be reproduced by running the test again.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(0, 1);
    std::vector<double> v(n);
    for (double &x : v) x = noise(random);
    // The spikes overwrite two noise samples. Both indices must be below n and differ from each
    // other, otherwise only the -100 is left.
    v[up] = 100;
    v[down] = -100;
    return panelOf("dense", timesFor(n, 10), {v});
}

// --- reading the document back ---------------------------------------------

// Every start tag of an element named name, as written ("<polyline points=.../>").
std::vector<std::string> tags(const std::string &svg, const std::string &name) {
    // The blank after the name keeps a longer element name with the same beginning from matching;
    // it also means that a tag without attributes is not found. A tag ends at the first '>', which
    // holds as long as no attribute value contains one.
    std::vector<std::string> found;
    const std::string open = "<" + name + " ";
    for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at + 1));
    return found;
}

// The leading blank in the key matters: without it "x" would match inside "cx", and "width" inside
// "stroke-width". A missing attribute gives an empty string, just like one written empty.
std::string attribute(const std::string &tag, const std::string &name) {
    const std::string key = " " + name + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size();
    return tag.substr(start, tag.find('"', start) - start);
}

// std::stod throws when the attribute is missing or not numeric, so a lost coordinate fails the
// test instead of counting as zero.
double number(const std::string &tag, const std::string &name) { return std::stod(attribute(tag, name)); }

// The character data of every text element.
std::vector<std::string> texts(const std::string &svg) {
    // Returns the text as written, with entities still in place ("&amp;", not "&"), in document
    // order, so the page's heading comes first. The <title> elements are not included.
    std::vector<std::string> found;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t start = svg.find('>', at) + 1;
        found.push_back(svg.substr(start, svg.find("</text>", start) - start));
    }
    return found;
}

// Compares whole elements, so looking for "1" does not succeed on a tick labelled "1.0".
bool hasText(const std::string &svg, const std::string &text) {
    const auto all = texts(svg);
    return std::find(all.begin(), all.end(), text) != all.end();
}

std::size_t count(const std::string &svg, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
}

struct Pt {
    double x, y;
};

// Splits the "x,y x,y" list at blanks and then at the comma. The coordinates were rounded to a
// tenth of a pixel when written, so comparisons need a tolerance.
std::vector<Pt> points(const std::string &polyline) {
    std::vector<Pt> result;
    std::istringstream in(attribute(polyline, "points"));
    std::string pair;
    while (in >> pair) {
        const std::size_t comma = pair.find(',');
        result.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    return result;
}

struct Area {
    double left, top, width, height;
};

// The plot area of panel index: the rectangle its lines are clipped to.
Area areaOf(const std::string &svg, std::size_t index) {
    // Relies on writePanel putting the <rect> directly after the clipPath's start tag: the
    // rectangle's tag begins where this id string ends.
    const std::string id = "<clipPath id=\"plot-area-" + std::to_string(index) + "\">";
    const std::size_t at = svg.find(id);
    // A fatal ASSERT_NE cannot be used here, because it returns without a value and this function
    // has to return an Area.
    EXPECT_NE(at, std::string::npos) << id;
    const std::string rect = svg.substr(at + id.size(), svg.find('>', at + id.size()) - at - id.size() + 1);
    return {number(rect, "x"), number(rect, "y"), number(rect, "width"), number(rect, "height")};
}

// The document's panels, split at each panel's clip path.
std::vector<std::string> panelsOf(const std::string &svg) {
    // writePanel writes the clip path before the header, axes and lines, so each part holds all
    // the text and lines of its own panel. What precedes the first clip path, including the page's
    // heading, is in no part.
    std::vector<std::string> parts;
    std::size_t at = svg.find("<clipPath ");
    while (at != std::string::npos) {
        const std::size_t next = svg.find("<clipPath ", at + 1);
        parts.push_back(svg.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return parts;
}

// --- the real parser and renderer --------------------------------------------

class SvgFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svg-plot-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and pattern
        // holds the real folder name afterwards. A fatal failure in SetUp makes GoogleTest skip
        // the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload reports a failed clean-up without throwing, so leftovers in the
        // temporary folder do not fail a test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path write(const std::string &name, const std::string &svg) {
        const fs::path path = dir_ / name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the external tools find a complete file. Binary mode keeps the bytes exactly as
        // rendered.
        std::ofstream(path, std::ios::binary) << svg;
        return path;
    }

    // Validates the document against the SVG 1.1 DTD (a local copy, through the XML
    // catalog) and renders it with a real SVG renderer; the PNG must have the size
    // the document declares.
    void parseAndRender(const std::string &name, const std::string &svg) {
        SCOPED_TRACE(name);
        const fs::path path = write(name + ".svg", svg);
        // --valid checks against the DTD named in the document's DOCTYPE, and --nonet forbids
        // fetching it, so it has to be found locally. --noout suppresses the reprinted document.
        const auto lint = hostsim::runProcess({kXmllint, "--noout", "--nonet", "--valid", path.string()});
        EXPECT_EQ(lint.status, 0) << lint.err << "(./setup installs libxml2-utils and w3c-sgml-lib)";
        // Warnings count too: a tool may exit with 0 and still complain on its error output.
        EXPECT_EQ(lint.err, "");

        const fs::path png = dir_ / (name + ".png");
        const auto r = hostsim::runProcess({kRenderer, "-o", png.string(), path.string()});
        // Fatal, as there is no image to inspect after a failed rendering. It leaves only this
        // function, so the caller's loop goes on to the next case.
        ASSERT_EQ(r.status, 0) << r.err << "(is librsvg2-bin installed? ./setup installs it)";
        EXPECT_EQ(r.err, "");
        std::ifstream in(png, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A PNG starts with an 8-byte signature, then the IHDR chunk: length at 8, type at 12,
        // width at 16 and height at 20. The size check comes first so that the reads below stay
        // inside the string.
        ASSERT_GT(bytes.size(), 24u);
        EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        // Reads a big-endian 32-bit number. The detour through unsigned char prevents sign
        // extension: the page width 960 is 00 00 03 C0, and C0 as a signed char would be -64 and
        // spoil the upper bytes.
        auto be32 = [&](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
        };
        const std::string root = tags(svg, "svg").at(0);
        EXPECT_EQ(be32(16), std::stoul(attribute(root, "width")));
        EXPECT_EQ(be32(20), std::stoul(attribute(root, "height")));
    }

    fs::path dir_;
};

TEST_F(SvgFiles, EveryKindOfRunGivesValidSvgThatRenders) {
    const auto t = timesFor(101, 10);
    std::vector<double> gaps(101), offScale(101);
    for (std::size_t i = 0; i < 101; ++i) {
        // Indices 21 to 29, 51 to 59 and 81 to 89 are missing, which leaves four separate
        // stretches of line.
        gaps[i] = i % 30 > 20 ? kNaN : std::sin(t[i]);
        offScale[i] = i == 50 ? kInf : i == 70 ? -kInf : i == 80 ? kNaN : std::cos(t[i]);
    }
    PlotData many{"many", 0, 10, {}};
    // Nine series are more than the seven palette colours, so the last two are drawn with a dash
    // pattern.
    PlotPanel lots = panelOf("nine", t, std::vector<std::vector<double>>(9, gaps));
    many.panels = {lots, spiky(200000, 123457, 60001, 1), panelOf("gaps", t, {gaps, offScale})};

    // The first member also names the files, so it must be usable as a file name. Besides ordinary
    // runs the cases cover a span of zero length, a series with no values, text that is not valid
    // UTF-8 or holds a control character XML forbids, and a span that is not finite, where the
    // axis falls back to the sample times.
    const std::pair<std::string, PlotData> cases[] = {
        {"loopback", loopback()},
        {"constant", {"flat", 0, 10, {panelOf("c", t, {std::vector<double>(101, 5), {}})}}},
        {"zero", {"flat", 0, 10, {panelOf("z", t, {std::vector<double>(101, 0)})}}},
        {"gaps-and-infinities", {"odd", 0, 10, {panelOf("g", t, {gaps, offScale})}}},
        {"only-infinities", {"odd", 0, 10, {panelOf("i", t, {std::vector<double>(101, kInf)})}}},
        {"single-sample", {"one", 0, 0, {panelOf("s", {0}, {{3.3}})}}},
        {"empty-panel", {"none", 0, 1, {panelOf("e", {}, {{}}), panelOf("n", {}, {})}}},
        {"no-panels", {"none", 0, 1, {}}},
        {"many-samples", many},
        {"markup", {"a<b> & \"c\" 'd'", 0, 1, {{"<scope>", "&V", {0, 1}, {{"x < y & z", {0, 1}}}}}}},
        {"bad-bytes", {"caf\xE9\x01", 0, 1, {{"\xFF\xFE", "\xC0", {0, 1}, {{"\xED\xA0\x80", {0, 1}}}}}}},
        {"long-labels", {std::string(300, 'M'), 0, 1, {{std::string(200, 'n'), std::string(100, 'u'), {0, 1},
                                                        {{std::string(400, 'l'), {0, 1}}, {"short", {1, 0}}}}}}},
        {"no-span", {"nan span", kNaN, kInf, {panelOf("p", {1, 2, 3}, {{1, 2, 3}})}}},
    };
    for (const auto &[name, data] : cases) parseAndRender(name, render(data));
}

TEST(SvgPlot, TitleNamesTheModelAndItsTimeSpan) {
    const std::string svg = render(loopback());
    EXPECT_TRUE(hasText(svg, "loopback \xE2\x80\x94 0 s to 2 s"));
    // The document's own <title> is checked separately, since hasText looks only at <text>
    // elements.
    EXPECT_NE(svg.find("<title>loopback \xE2\x80\x94 0 s to 2 s</title>"), std::string::npos);

    // Only the name and the span change; the samples still run from 0 to 2. The title must
    // therefore come from the given span and not from the data.
    PlotData later = loopback();
    later.modelName = "tasks";
    later.startTime = 0.5;
    later.stopTime = 1.25;
    EXPECT_TRUE(hasText(render(later), "tasks \xE2\x80\x94 0.5 s to 1.25 s"));

    // Without a span, the samples' own.
    EXPECT_TRUE(hasText(render({"open", kNaN, kInf, {panelOf("p", {1, 2, 3}, {{1, 2, 3}})}}),
                        "open \xE2\x80\x94 1 s to 3 s"));

    // A name too long for the page is cut; the span never is.
    later.modelName = std::string(300, 'm');
    // The heading is the first text element written. It has room for 936 / (16 * 0.66) = 88
    // characters; the span and dash take 18, which leaves 70 for the name. The limit of 150 bytes
    // below is loose but far under the 300 characters given.
    const std::string title = texts(render(later)).at(0);
    EXPECT_LT(title.size(), 150u);
    // The "m" before the ellipsis shows that the beginning of the name was kept, and the rest that
    // the span follows it complete.
    const std::string end = "m\xE2\x80\xA6 \xE2\x80\x94 0.5 s to 1.25 s";
    EXPECT_EQ(title.substr(title.size() - end.size()), end);
}

TEST(SvgPlot, AxesCarryRoundTicksTheUnitAndTheTimeName) {
    const std::string svg = render(loopback());
    // Time ticks step by 0.2 and carry a decimal, while the voltage ticks are whole numbers. As
    // hasText compares exactly, "1.0" can only be the time axis and "1" only the y axis.
    for (const char *label : {"0.0", "0.2", "1.0", "1.8", "2.0", "0", "1", "2", "3", "4", "5", "V", "t (s)"})
        EXPECT_TRUE(hasText(svg, label)) << label;
    // The x axis spans the run: its first and last ticks sit on the area's edges.
    const Area area = areaOf(svg, 0);
    const auto labels = tags(svg, "text");
    // Finds the tag that is directly followed by the wanted text. Only x tick labels are centred
    // on their tick; y tick labels are anchored at their end. A label that is not found gives -1,
    // which lies left of any plot area and so fails the comparison.
    auto xOfLabel = [&](const std::string &text) {
        for (const std::string &tag : labels)
            if (svg.find(tag + text + "</text>") != std::string::npos && attribute(tag, "text-anchor") == "middle")
                return number(tag, "x");
        return -1.0;
    };
    EXPECT_NEAR(xOfLabel("0.0"), area.left, 0.1);
    EXPECT_NEAR(xOfLabel("2.0"), area.left + area.width, 0.1);
}

TEST(SvgPlot, TimeLabelsNeverOverlap) {
    // Long labels (1234567.00001 s): fewer ticks, each label clear of the next.
    for (const auto &[start, stop] : {std::pair{1234567.0, 1234567.0001}, {0.0, 2.0}, {-3.0, 1e5}, {0.0, 1e-7}}) {
        const std::string svg = render({"span", start, stop, {panelOf("p", {start, stop}, {{0, 1}})}});
        // Tick labels of the time axis are the centred texts without a font size of their own,
        // because they inherit it from the root element. The heading, the axis name and the unit
        // each set one.
        std::vector<std::pair<double, std::size_t>> labels;   // x, characters
        for (const std::string &tag : tags(svg, "text"))
            if (attribute(tag, "text-anchor") == "middle" && attribute(tag, "font-size").empty()) {
                const std::size_t at = svg.find(tag) + tag.size();
                labels.push_back({number(tag, "x"), svg.find("</text>", at) - at});
            }
        ASSERT_GE(labels.size(), 2u) << start << " to " << stop;
        for (std::size_t k = 1; k < labels.size(); ++k) {
            const double room = labels[k].first - labels[k - 1].first;
            // Labels are centred, so each reaches half its width towards its neighbour, at an
            // estimated 11 * 0.6 = 6.6 pixels a character. Two labels of 13 characters need 85.8
            // pixels between centres. The 8 pixels demanded on top are half the gap the plot aims
            // for, which leaves slack for rounding.
            const double halves = 11 * 0.6 * static_cast<double>(labels[k].second + labels[k - 1].second) / 2;
            EXPECT_GT(room, halves + 8) << start << " to " << stop;
        }
    }
}

TEST(SvgPlot, LegendNamesEverySeriesInItsOwnColour) {
    PlotData data = loopback();
    // Ten series exceed the seven colours, so the last three differ from the first three only by
    // their dashes.
    std::vector<std::vector<double>> ten(10, std::vector<double>(data.panels[0].time.size(), 1));
    PlotPanel second = panelOf("ten", data.panels[0].time, ten);
    second.series[3].label = "blk:port[3]";
    data.panels.push_back(second);
    const std::string svg = render(data);
    const auto panels = panelsOf(svg);
    ASSERT_EQ(panels.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        std::set<std::string> styles;
        for (const PlotSeries &s : data.panels[p].series) EXPECT_TRUE(hasText(panels[p], s.label)) << s.label;
        // Legend swatches are the only <line> elements; grid and tick marks are paths. The set
        // merges equal colour and dash pairs, so its size equals the number of series only if no
        // two look alike. Series 0 and 7 share a colour but differ in the dash part.
        for (const std::string &swatch : tags(panels[p], "line"))
            styles.insert(attribute(swatch, "stroke") + "/" + attribute(swatch, "stroke-dasharray"));
        EXPECT_EQ(styles.size(), data.panels[p].series.size()) << "panel " << p;
    }
    EXPECT_TRUE(hasText(svg, "scope"));
    EXPECT_TRUE(hasText(svg, "ten"));
}

TEST(SvgPlot, TextIsEscaped) {
    PlotData data{"a&b", 0, 1, {{"\"quoted\" <scope>", "<V>", {0, 1}, {{"x < y & 'z'", {0, 1}}}}}};
    const std::string svg = render(data);
    EXPECT_TRUE(hasText(svg, "a&amp;b \xE2\x80\x94 0 s to 1 s"));
    EXPECT_TRUE(hasText(svg, "&quot;quoted&quot; &lt;scope&gt;"));
    EXPECT_TRUE(hasText(svg, "&lt;V&gt;"));
    EXPECT_TRUE(hasText(svg, "x &lt; y &amp; &apos;z&apos;"));
    // Searches the whole document, so unescaped text in a tooltip or an attribute would be noticed
    // as well.
    EXPECT_EQ(svg.find("<scope>"), std::string::npos);
    EXPECT_EQ(svg.find("<V>"), std::string::npos);
}

TEST(SvgPlot, LongLabelsAreCutToFitAndKeptWholeAsTooltips) {
    // At 12 * 0.6 = 7.2 pixels a character this label would need 2880 pixels, three times the
    // page's width.
    const std::string label(400, 'l');
    PlotData data{"long", 0, 1, {{"scope", "V", {0, 1}, {{label, {0, 1}}, {"short", {1, 0}}}}}};
    const std::string svg = render(data);
    EXPECT_TRUE(hasText(svg, "short"));
    EXPECT_NE(svg.find("<title>" + label + "</title>"), std::string::npos);
    bool cut = false;
    for (const std::string &t : texts(svg)) {
        // The full page width holds about 133 legend characters, so 160 bytes leave room for the
        // three-byte ellipsis but not for an uncut label.
        EXPECT_LT(t.size(), 160u) << t;
        // The heading "long ..." starts with an 'l' too, but it ends with the span and not with an
        // ellipsis, so only the legend label can match.
        cut = cut || (t.size() > 3 && t.substr(t.size() - 3) == "\xE2\x80\xA6" && t[0] == 'l');
    }
    EXPECT_TRUE(cut);
}

TEST(SvgPlot, NaNGapsSplitTheLine) {
    // Ten samples up to 9 make each index its own time. The runs between the NaNs are 0-1, 3-4, 7
    // and 9: two lines and two single samples.
    PlotData data{"gaps", 0, 9, {panelOf("g", timesFor(10, 9), {{0, 1, kNaN, 3, 4, kNaN, kNaN, 7, kNaN, 9}})}};
    const std::string svg = render(data);
    const auto lines = tags(svg, "polyline");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(points(lines[0]).size(), 2u);
    EXPECT_EQ(points(lines[1]).size(), 2u);
    // Samples 7 and 9 stand alone between gaps: each is a dot.
    EXPECT_EQ(tags(svg, "circle").size(), 2u);
}

TEST(SvgPlot, InfinitiesRunOffTheEdgeInsideTheDocument) {
    PlotData data{"off scale", 0, 4, {panelOf("i", timesFor(5, 4), {{0, kInf, 1, -kInf, 0.5}})}};
    const std::string svg = render(data);
    const Area area = areaOf(svg, 0);
    const auto lines = tags(svg, "polyline");
    // Unlike a NaN, an infinite value does not split the line: all five samples stay in one
    // polyline.
    ASSERT_EQ(lines.size(), 1u);
    const auto pts = points(lines[0]);
    ASSERT_EQ(pts.size(), 5u);
    // SVG's y grows downwards, so +infinity lies above the area's top and -infinity below its
    // bottom. The points may overshoot by 3 pixels at most; the clip path hides that part.
    EXPECT_LT(pts[1].y, area.top);
    EXPECT_GT(pts[3].y, area.top + area.height);
    for (const Pt &p : pts) {
        EXPECT_GE(p.y, area.top - 3);
        EXPECT_LE(p.y, area.top + area.height + 3);
    }
    // The finite values fill the area; no infinity or NaN is written.
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    // These searches cover all text in the document, so the model, panel and series names used
    // here must not contain "inf" or "nan".
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

TEST(SvgPlot, AFlatSignalSitsMidPanelOnALabelledScale) {
    // A flat signal has no span to take a margin from. Zero is the hardest case, as a range
    // derived from the level alone would be empty.
    for (double level : {5.0, 0.0, -230.0}) {
        const std::vector<double> flat(101, level);
        const std::string svg = render({"flat", 0, 10, {panelOf("c", timesFor(101, 10), {flat})}});
        const Area area = areaOf(svg, 0);
        const auto lines = tags(svg, "polyline");
        ASSERT_EQ(lines.size(), 1u);
        for (const Pt &p : points(lines[0])) EXPECT_NEAR(p.y, area.top + area.height / 2, 0.1) << level;
        const char *label = level == 5 ? "5.0" : level == 0 ? "0.0" : "-230";
        EXPECT_TRUE(hasText(svg, label)) << level;
        // The pattern includes the closing '>', so it matches only tags that end with this
        // attribute, as those of the y tick labels do.
        EXPECT_GE(count(svg, " text-anchor=\"end\">"), 3u) << "y tick labels";
    }
}

TEST(SvgPlot, ASingleSampleIsADot) {
    const std::string svg = render({"one", 0, 1, {panelOf("s", {0.5}, {{3.3}})}});
    EXPECT_TRUE(tags(svg, "polyline").empty());
    const auto dots = tags(svg, "circle");
    ASSERT_EQ(dots.size(), 1u);
    const Area area = areaOf(svg, 0);
    // Time 0.5 is the middle of the span 0 to 1, and a lone value gets a range around itself, so
    // the dot sits at the centre of the area.
    EXPECT_NEAR(number(dots[0], "cx"), area.left + area.width / 2, 0.1);
    EXPECT_NEAR(number(dots[0], "cy"), area.top + area.height / 2, 0.1);
    EXPECT_EQ(count(svg, "no samples"), 0u);
}

TEST(SvgPlot, AnEmptyPanelKeepsItsAxesAndSaysSo) {
    PlotData data = loopback();
    // Two ways of having nothing to draw: "idle" has no samples at all, "blank" has times but only
    // NaN values.
    data.panels.push_back({"idle", "A", {}, {{"never", {}}}});
    data.panels.push_back({"blank", "", {0, 1}, {{"all missing", {kNaN, kNaN}}}});
    const std::string svg = render(data);
    const auto panels = panelsOf(svg);
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(count(panels[0], "no samples"), 0u);
    for (std::size_t p = 1; p < 3; ++p) {
        EXPECT_TRUE(hasText(panels[p], "no samples")) << p;
        EXPECT_TRUE(hasText(panels[p], "t (s)")) << p;
        EXPECT_TRUE(hasText(panels[p], "1.0")) << p;      // a tick label on each axis
        // Without finite values the y axis falls back to -1 to 1. Time starts at 0, so "-1.0" can
        // only be a y label.
        EXPECT_TRUE(hasText(panels[p], "-1.0")) << p;
        EXPECT_TRUE(hasText(panels[p], data.panels[p].series[0].label)) << p;
    }
    // A model without loggers still gets a plot that says so.
    EXPECT_TRUE(hasText(render({"nothing", 0, 1, {}}), "no samples"));
}

TEST(SvgPlot, VeryManySamplesStaySmallAndKeepTheirSpikes) {
    const std::size_t n = 200000, up = 123457, down = 60001;
    // The second panel puts its spikes a few samples from either end, where thinning out the
    // samples could easily lose them.
    PlotData data{"dense", 0, 10, {spiky(n, up, down, 1), spiky(n, 4, n - 5, 2)}};
    for (unsigned s = 0; s < 2; ++s)
        data.panels[0].series.push_back(spiky(n, 1000 * s + 1, n - 1000 * s - 2, 3 + s).series[0]);
    const std::string svg = render(data);
    EXPECT_LT(svg.size(), 300000u) << "five series of 200,000 samples";

    const Area area = areaOf(svg, 0);
    const auto panels = panelsOf(svg);
    const auto lines = tags(panels[0], "polyline");
    ASSERT_EQ(lines.size(), 3u);
    const auto pts = points(lines[0]);
    // Allows about four points per pixel column, however many samples went in; without thinning
    // there would be 200,000.
    EXPECT_LE(pts.size(), 4 * static_cast<std::size_t>(area.width + 5));
    // The smallest y is the highest point on the page, so low is the +100 spike and high the -100
    // one.
    const auto [low, high] =
        std::minmax_element(pts.begin(), pts.end(), [](const Pt &a, const Pt &b) { return a.y < b.y; });
    // The one-sample spikes reach near the top and bottom, at their times.
    EXPECT_LT(low->y, area.top + 0.1 * area.height);
    // The sample's index as a share of n - 1 is also its share of the width: 123457 / 199999 puts
    // the spike at about 0.617. area.width is a double, so nothing here is an integer division.
    EXPECT_NEAR(low->x, area.left + area.width * up / (n - 1), 1.5);
    EXPECT_GT(high->y, area.top + 0.9 * area.height);
    EXPECT_NEAR(high->x, area.left + area.width * down / (n - 1), 1.5);
}

TEST(SvgPlot, NumbersAreWrittenCompactly) {
    const std::string svg = render({"dense", 0, 10, {spiky(20000, 5, 7, 1)}});
    // An optional sign, whole digits and at most one decimal, which also rules out exponents,
    // "inf" and "nan".
    const std::regex compact("-?[0-9]+(\\.[0-9])?");
    std::size_t checked = 0;
    for (const char *element : {"polyline", "text", "line", "rect", "circle"})
        for (const std::string &tag : tags(svg, element)) {
            for (const char *name : {"x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "width", "height"}) {
                const std::string v = attribute(tag, name);
                if (v.empty()) continue;
                EXPECT_TRUE(std::regex_match(v, compact)) << name << "=\"" << v << "\"";
                ++checked;
            }
            // Elements without a points attribute give an empty string, so the loop below runs
            // only for polylines.
            std::istringstream in(attribute(tag, "points"));
            std::string pair;
            while (in >> pair) {
                const std::size_t comma = pair.find(',');
                EXPECT_TRUE(std::regex_match(pair.substr(0, comma), compact)) << pair;
                EXPECT_TRUE(std::regex_match(pair.substr(comma + 1), compact)) << pair;
                ++checked;
            }
        }
    // Guards against a pass with nothing checked, for instance if the tags were no longer found.
    EXPECT_GT(checked, 1000u);
}

// A stream buffer that accepts nothing, as a full disk does.
class FullDisk : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Taking fewer characters than offered makes ostream::write set the stream's bad bit, which
    // writeSvgPlot turns into an exception.
    std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

TEST(SvgPlot, AFailingStreamIsAnError) {
    FullDisk full;
    std::ostream out(&full);
    EXPECT_THROW(hostsim::writeSvgPlot(out, loopback()), std::runtime_error);

    // Opening fails because the folder does not exist, so the stream is already in a failed state
    // before anything is written. That must be reported in the same way.
    std::ofstream nowhere("/nonexistent-folder/plot.svg");
    EXPECT_THROW(hostsim::writeSvgPlot(nowhere, loopback()), std::runtime_error);
}

}  // namespace
