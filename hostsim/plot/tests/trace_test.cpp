// Tracing a series onto the pixel grid: gaps, off-scale values, and the reduction
// of long runs to each pixel column's first, lowest, highest and last sample,
// checked against a plain model that looks at every sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "hostsim/plot/trace.h"

namespace {

using hostsim::plot::Frame;
using hostsim::plot::Point;
using hostsim::plot::Polyline;
using hostsim::plot::traceSeries;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 800 by 200 pixels at (50, 20), for t in [0, 10] and values in [-1, 1].
const Frame kFrame{50, 20, 800, 200, 0, 10, -1, 1};

std::vector<double> timesFor(std::size_t n, double stop = 10) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = stop * static_cast<double>(i) / static_cast<double>(n - 1);
    return t;
}

std::size_t pointCount(const std::vector<Polyline> &lines) {
    std::size_t n = 0;
    for (const Polyline &l : lines) n += l.size();
    return n;
}

TEST(Trace, SparseSamplesAreKeptExactly) {
    const std::vector<double> t = {0, 2.5, 5, 7.5, 10};
    const std::vector<double> v = {-1, 0, 1, 0.5, -0.5};
    const auto lines = traceSeries(t, v, kFrame);
    ASSERT_EQ(lines.size(), 1u);
    const Polyline expected = {{50, 220}, {250, 120}, {450, 20}, {650, 70}, {850, 170}};
    ASSERT_EQ(lines[0].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_DOUBLE_EQ(lines[0][k].x, expected[k].x);
        EXPECT_DOUBLE_EQ(lines[0][k].y, expected[k].y);
    }
}

TEST(Trace, NaNValuesAndNonFiniteTimesLeaveGaps) {
    const std::vector<double> t = {0, 1, 2, 3, 4, 5, 6, kNaN, 8, 9, 10};
    const std::vector<double> v = {0, 0.1, kNaN, 0.3, kNaN, kNaN, 0.6, 0.7, 0.8, 0.9, 1};
    const auto lines = traceSeries(t, v, kFrame);
    // [0, 1], [3] alone, [6] alone, [8, 9, 10].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[1].size(), 1u);
    EXPECT_DOUBLE_EQ(lines[1][0].x, 50 + 3 * 80);
    EXPECT_EQ(lines[2].size(), 1u);
    EXPECT_EQ(lines[3].size(), 3u);
    EXPECT_DOUBLE_EQ(lines[3][0].x, 50 + 8 * 80);

    EXPECT_TRUE(traceSeries(t, std::vector<double>(t.size(), kNaN), kFrame).empty());
    EXPECT_TRUE(traceSeries({}, {}, kFrame).empty());
}

TEST(Trace, OffScaleValuesAndTimesAreHeldJustOutsideTheArea) {
    const std::vector<double> t = {-5, 1, 2, 3, 4, 5, 20};
    const std::vector<double> v = {0, kInf, 0, -kInf, 1e300, -1e300, 0};
    const auto lines = traceSeries(t, v, kFrame);
    ASSERT_EQ(lines.size(), 1u);
    const Polyline &l = lines[0];
    ASSERT_EQ(l.size(), 7u);
    EXPECT_DOUBLE_EQ(l[0].x, 48);     // before the start
    EXPECT_DOUBLE_EQ(l[1].y, 18);     // +Inf above the top
    EXPECT_DOUBLE_EQ(l[2].y, 120);
    EXPECT_DOUBLE_EQ(l[3].y, 222);    // -Inf below the bottom
    EXPECT_DOUBLE_EQ(l[4].y, 18);
    EXPECT_DOUBLE_EQ(l[5].y, 222);
    EXPECT_DOUBLE_EQ(l[6].x, 852);    // past the end
}

TEST(Trace, ReadsOnlySamplesThatHaveBothTimeAndValue) {
    const auto t = timesFor(11);
    EXPECT_EQ(pointCount(traceSeries(t, {0, 0.5, 1}, kFrame)), 3u);
    EXPECT_EQ(pointCount(traceSeries({0, 1}, std::vector<double>(11, 0.5), kFrame)), 2u);
}

// The plain model: per pixel column of each unbroken run, the highest and lowest
// point of all its samples.
struct Extremes {
    double top = kInf, bottom = -kInf;
};

TEST(Trace, LongRunsKeepEveryColumnsExtremes) {
    const std::size_t n = 200000;
    const auto t = timesFor(n);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.3 * std::sin(static_cast<double>(i) * 1e-4) + noise(random);
    // One-sample spikes, the last ones off the scale.
    for (std::size_t i : {777u, 50001u, 123456u}) v[i] = 0.95;
    for (std::size_t i : {1000u, 99999u}) v[i] = -0.9;
    v[150000] = 7;
    v[150001] = -kInf;

    std::map<long long, Extremes> model;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = kFrame.left + t[i] * (kFrame.width / 10);
        const double y = std::clamp(kFrame.top + (1 - v[i]) * (kFrame.height / 2), 18.0, 222.0);
        Extremes &e = model[static_cast<long long>(std::floor(x - kFrame.left))];
        e.top = std::min(e.top, y);
        e.bottom = std::max(e.bottom, y);
    }

    const auto lines = traceSeries(t, v, kFrame);
    ASSERT_EQ(lines.size(), 1u);
    const Polyline &l = lines[0];
    EXPECT_LE(l.size(), 4 * model.size());
    std::map<long long, Extremes> kept;
    for (std::size_t k = 0; k < l.size(); ++k) {
        if (k > 0) {
            EXPECT_GE(l[k].x, l[k - 1].x) << "points leave in time order";
        }
        Extremes &e = kept[static_cast<long long>(std::floor(l[k].x - kFrame.left))];
        e.top = std::min(e.top, l[k].y);
        e.bottom = std::max(e.bottom, l[k].y);
    }
    ASSERT_EQ(kept.size(), model.size());
    for (const auto &[column, e] : model) {
        EXPECT_DOUBLE_EQ(kept[column].top, e.top) << "column " << column;
        EXPECT_DOUBLE_EQ(kept[column].bottom, e.bottom) << "column " << column;
    }
    EXPECT_DOUBLE_EQ(l.front().x, 50);
    EXPECT_DOUBLE_EQ(l.back().x, 850);
}

TEST(Trace, GapsWithinOnePixelColumnCannotInflateTheOutput) {
    // Every other sample missing: 100,000 one-sample runs, 125 to a pixel column.
    const std::size_t n = 200000;
    const auto t = timesFor(n);
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i % 2 ? kNaN : std::sin(static_cast<double>(i));
    const auto lines = traceSeries(t, v, kFrame);
    const std::size_t columns = 801;
    EXPECT_LE(pointCount(lines), 3 * 4 * columns);
    // Still broken at a gap between columns, and each column's range still drawn.
    EXPECT_GT(lines.size(), columns);

    // One gap in a long run still breaks it, though it is narrower than a pixel.
    std::vector<double> w(n, 0.25);
    w[n / 2] = kNaN;
    EXPECT_EQ(traceSeries(t, w, kFrame).size(), 2u);
}

// Events: each sample in the frame's span marked where it is; many in one pixel
// column reduced to that column's lowest and highest, against a model that looks at
// every sample.
TEST(EventMarks, MarkEachSampleInSpanAndKeepEachColumnsExtremes) {
    const std::vector<Point> few = hostsim::plot::eventMarks({-1, 2.5, 5, 11}, {0.5, -0.5, kNaN, 1}, kFrame);
    ASSERT_EQ(few.size(), 1u) << "before the span, NaN and after the span: none";
    EXPECT_DOUBLE_EQ(few[0].x, 250);
    EXPECT_DOUBLE_EQ(few[0].y, 170);
    EXPECT_DOUBLE_EQ(hostsim::plot::eventMarks({1}, {kInf}, kFrame).at(0).y, 18) << "held just outside";

    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    const std::vector<double> t = timesFor(100000);
    std::vector<double> v(t.size());
    for (double &x : v) x = value(random);
    const std::vector<Point> marks = hostsim::plot::eventMarks(t, v, kFrame);
    std::map<long long, std::pair<double, double>> model;   // column: lowest and highest y
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double y = 20 + (1 - v[i]) * 100;
        const long long column = static_cast<long long>(std::floor(t[i] / 10 * 800));
        auto [it, fresh] = model.try_emplace(column, y, y);
        it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    }
    std::map<long long, std::vector<double>> seen;
    for (const Point &m : marks) seen[static_cast<long long>(std::floor(m.x - 50))].push_back(m.y);
    ASSERT_EQ(seen.size(), model.size());
    for (const auto &[column, ys] : seen) {
        ASSERT_EQ(ys.size(), model[column].first == model[column].second ? 1u : 2u) << column;
        EXPECT_DOUBLE_EQ(*std::min_element(ys.begin(), ys.end()), model[column].first) << column;
        EXPECT_DOUBLE_EQ(*std::max_element(ys.begin(), ys.end()), model[column].second) << column;
    }
}

}  // namespace
