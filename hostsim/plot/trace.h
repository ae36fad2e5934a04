// Where the samples of one series land on a plot's pixel grid. A long run is reduced
// to at most four points per pixel column (its first, lowest, highest and last
// sample there, in time order), so a line through them covers the same pixels as a
// line through every sample: the file stays small and a one-sample spike still shows.
#pragma once

#include <vector>

namespace hostsim::plot {

// A plot area in pixels, and the times and values at its edges.
struct Frame {
    double left = 0, top = 0, width = 1, height = 1;
    double tLo = 0, tHi = 1;   // at the left and right edges, tLo < tHi
    double vLo = 0, vHi = 1;   // at the bottom and top edges, vLo < vHi
};

// Where time t and value v fall on the page, unclamped.
inline double xOf(const Frame &f, double t) { return f.left + (t - f.tLo) * (f.width / (f.tHi - f.tLo)); }
inline double yOf(const Frame &f, double v) { return f.top + (f.vHi - v) * (f.height / (f.vHi - f.vLo)); }

struct Point {
    double x = 0, y = 0;
};

// Points joined by a line; a single point is an isolated sample.
using Polyline = std::vector<Point>;

// The series as polylines. A NaN value or a non-finite time ends a polyline (a gap).
// Infinite values, and values and times beyond the frame, are held a little outside
// the area, where the plot's clipping hides them, so a line runs off the edge toward
// them. Within one pixel column the line breaks at most twice; gaps past those are
// narrower than the column's pixel and are bridged, which bounds the output for any
// series. Reads the first min(time.size(), values.size()) samples.
std::vector<Polyline> traceSeries(const std::vector<double> &time, const std::vector<double> &values,
                                  const Frame &frame);

// Where the samples of a series of events (taken only when something happened) are
// marked, column by column from the left: those within the frame's time span, with infinite values
// and values beyond the frame held just outside it as traceSeries holds them. Of the
// samples that fall in one pixel column the lowest and highest on screen are kept,
// which bounds the output for any series. NaN values and non-finite times are left
// out.
std::vector<Point> eventMarks(const std::vector<double> &time, const std::vector<double> &values, const Frame &frame);

}  // namespace hostsim::plot
