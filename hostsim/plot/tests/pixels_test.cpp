// The plot as a person sees it: documents rendered by librsvg, and the pixels of
// each trace looked for where it must show and where it must not.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "hostsim/plot/svg_plot.h"
#include "hostsim/plot/tests/pixels.h"

namespace {

using hostsim::PlotData;
using hostsim::PlotPanel;
using plottest::Box;
using plottest::kSeriesColours;

std::string svgOf(const PlotData &data) {
    std::ostringstream out;
    hostsim::writeSvgPlot(out, data);
    return out.str();
}

std::vector<double> timesFor(std::size_t n, double stop) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = stop * static_cast<double>(i) / static_cast<double>(n - 1);
    return t;
}

// The box cut into vertical bands of equal width.
std::vector<Box> bands(const Box &area, int n) {
    std::vector<Box> out;
    const int width = (area.right - area.left) / n;
    for (int i = 0; i < n; ++i) out.push_back({area.left + i * width, area.top, area.left + (i + 1) * width, area.bottom});
    return out;
}

// A sine logged n times over: signals that agree sample for sample, as a value set on
// a converter and read back.
PlotData agreeing(std::size_t n) {
    PlotPanel panel{"scope", "V", timesFor(2001, 2), {}};
    std::vector<double> sine;
    for (double t : panel.time) sine.push_back(2.5 + 2.5 * std::sin(2 * M_PI * t));
    for (std::size_t i = 0; i < n; ++i) panel.series.push_back({"signal " + std::to_string(i), sine});
    return {"agree", 0, 2, {panel}};
}

TEST(PlotPixels, SignalsLyingOnEachOtherAllStayInSight) {
    for (std::size_t n : {2u, 3u, 5u}) {
        const std::string svg = svgOf(agreeing(n));
        const plottest::Image image = plottest::renderSvg(svg);
        const Box area = plottest::plotAreas(svg).at(0);
        // Every series shows along the whole trace, not only somewhere.
        for (const Box &band : bands(area, 8))
            for (std::size_t s = 0; s < n; ++s)
                EXPECT_GT(plottest::count(image, band, kSeriesColours[s]), 8)
                    << n << " series: series " << s << " hidden in band x " << band.left << " to " << band.right;
    }
}

TEST(PlotPixels, EventsAreStemsAtTheirTimesNotALine) {
    // A handler's logger: it ran at 2, 7, 12 and 17 ms of a 20 ms run, logging 3.
    const std::vector<double> times = {0.002, 0.007, 0.012, 0.017};
    PlotPanel events{"handled3", "irq number", times, {{"irq 3", {3, 3, 3, 3}}}, true};
    PlotPanel joined = events;
    joined.events = false;
    const PlotData data{"tasks", 0, 0.02, {events, joined}};
    const std::string svg = svgOf(data);
    const plottest::Image image = plottest::renderSvg(svg);
    const std::vector<Box> areas = plottest::plotAreas(svg, 0);
    ASSERT_EQ(areas.size(), 2u);
    const Box &area = areas[0];
    auto xOf = [&](double t) { return area.left + static_cast<int>(std::lround(t / 0.02 * (area.right - area.left))); };
    auto column = [&](const Box &a, int x) { return Box{x - 4, a.top, x + 5, a.bottom}; };
    const std::uint32_t blue = kSeriesColours[0];
    for (double t : times) {
        const Box at = column(area, xOf(t));
        EXPECT_GT(plottest::count(image, at, blue), 20) << "no stem at " << t;
        // The stem stands on 0, at the panel's bottom, and reaches the value, 3.
        EXPECT_GT(plottest::count(image, {at.left, area.bottom - 20, at.right, area.bottom}, blue), 3) << t;
        EXPECT_GT(plottest::count(image, {at.left, area.top, at.right, area.top + 20}, blue), 3) << t;
    }
    // Between the calls nothing is drawn; the same samples joined as a line fill that
    // room, which is what a called logger's signal must not look like.
    for (double t : {0.0045, 0.0095, 0.0145}) {
        EXPECT_EQ(plottest::count(image, column(area, xOf(t)), blue), 0) << "drawn between the calls at " << t;
        EXPECT_GT(plottest::count(image, column(areas[1], xOf(t)), blue), 5) << t;
    }
}

TEST(PlotPixels, ATimeWindowSpansTheAreaAndScalesToItsValues) {
    // A ramp from 0 to 10 over 10 s, seen from 4 s to 6 s: it crosses the whole area
    // from its bottom left to its top right.
    PlotPanel ramp{"ramp", "V", timesFor(1001, 10), {{"ramp", {}}}};
    for (double t : ramp.time) ramp.series[0].values.push_back(t);
    const std::string svg = svgOf({"window", 4, 6, {ramp}});
    const plottest::Image image = plottest::renderSvg(svg);
    const Box area = plottest::plotAreas(svg).at(0);
    const int corner = 25;
    const std::uint32_t blue = kSeriesColours[0];
    EXPECT_GT(plottest::count(image, {area.left, area.bottom - corner, area.left + corner, area.bottom}, blue), 10);
    EXPECT_GT(plottest::count(image, {area.right - corner, area.top, area.right, area.top + corner}, blue), 10);
    EXPECT_EQ(plottest::count(image, {area.left, area.top, area.left + corner, area.top + corner}, blue), 0);
    EXPECT_EQ(plottest::count(image, {area.right - corner, area.bottom - corner, area.right, area.bottom}, blue), 0);
}

}  // namespace
