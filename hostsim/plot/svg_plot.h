// The plot of a model run: one panel per logger, stacked, each with its signals
// against time, axes with round ticks, grid lines, the unit, a legend and a title
// naming the model and its time span. Written as a standalone SVG 1.1 document that
// browsers and SVG renderers show alike.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hostsim {

struct PlotSeries {
    std::string label;            // legend text (a logger input's label or its source "blk:port[i]")
    std::vector<double> values;   // one value per entry of the panel's time vector; NaN = gap
};

struct PlotPanel {                // one logger (or the signals of one unit of a logger)
    std::string title;            // the logger block's name
    std::string unit;             // y-axis unit, may be empty
    std::vector<double> time;     // seconds, ascending
    std::vector<PlotSeries> series;
    bool events = false;          // samples taken only when something happened: drawn as stems, not joined
};

struct PlotData {
    std::string modelName;
    double startTime = 0, stopTime = 0;   // the run's time span, for the title and x axis
    std::vector<PlotPanel> panels;
};

// Writes a complete standalone SVG 1.1 document. Throws std::runtime_error only when
// the stream fails.
//
// The x axis spans startTime to stopTime; each panel's y axis fits its finite values
// in that span (a flat signal gets a range around its value; an events panel's
// includes 0, where its stems stand). A NaN leaves a gap in the line, an infinite
// value runs off the edge, and a series longer or shorter than its panel's time is
// drawn for the samples both have. Series are drawn in order, each narrower than
// the one before (past the third, the narrowest take turns along a dashed line), so
// that signals lying on each other all stay in sight. A panel with nothing to draw
// keeps its axes and says "no samples". Any text is accepted: it is escaped, invalid
// UTF-8 is replaced, and a label too long for its place is cut with an ellipsis (the
// whole label stays in the document as a tooltip).
void writeSvgPlot(std::ostream &out, const PlotData &data);
// The same document as a text.
std::string svgPlot(const PlotData &data);

}  // namespace hostsim
