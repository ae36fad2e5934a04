// Writing the plot of a run as one SVG 1.1 document. Each logger's panel is planned
// first (its time and value ranges, round ticks, the legend laid out in rows), then
// drawn: header, axes and grid, and each signal reduced to what one pixel column can
// show (trace.cpp), so that a long run gives a small file in which spikes still show.
// Signals that lie on each other stay visible by width and dashes; an event signal is
// drawn as stems. Text widths are estimated, not measured, so the page looks alike in
// browsers and in librsvg.
#include "hostsim/plot/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "hostsim/plot/ticks.h"
#include "hostsim/plot/trace.h"
#include "hostsim/plot/xml_text.h"

namespace hostsim {

namespace {

using plot::Frame;
using plot::Polyline;
using plot::Range;
using plot::Ticks;
using plot::xOf;
using plot::yOf;

// The page, in pixels. Text widths are estimated from an average character width
// per font size (DejaVu Sans, the first choice of the font list, and Verdana run
// about 0.6 em a character; bold a little wider).
constexpr double kWidth = 960;
constexpr double kEdge = 12;                // blank border around everything
constexpr double kRightMargin = 28;
constexpr double kTitleBand = 46;           // the title's height above the first panel
constexpr double kTitleBaseline = 29;
constexpr double kPlotHeight = 220;
constexpr double kRowHeight = 18;           // a row of the panel's header (title and legend)
constexpr double kHeaderBaseline = 13;
constexpr double kHeaderGap = 6;            // between the header and the plot area
constexpr double kPanelTail = 46;           // below the plot area: tick labels and the axis name
constexpr double kXLabelBaseline = 17;      // below the plot area
constexpr double kXNameBaseline = 36;
constexpr double kUnitBaseline = 13;        // of the rotated unit, from the page's edge
constexpr double kCentring = 4;             // baseline below a label's mid-line
constexpr double kPanelGap = 12;
constexpr double kTickLength = 5;
constexpr double kTickLabelGap = 4;
constexpr double kUnitBand = 20;            // room for the rotated y-axis name
constexpr double kSwatchLength = 22;
constexpr double kSwatchGap = 6;
constexpr double kLegendSpacing = 18;
constexpr double kXTickSpacing = 70;        // pixels per x tick at least
constexpr double kXLabelGap = 16;           // between neighbouring x tick labels
constexpr double kYTickSpacing = 30;
constexpr double kValueMargin = 0.05;       // of the value span, above and below the data
constexpr double kDotRadius = 2;            // a sample with gaps on both sides
constexpr double kStemWidth = 2;            // on whole pixels: a stem centred on a pixel edge
constexpr double kEventRadius = 3.5;        // the head of an event's stem

constexpr double kTickFont = 11, kLegendFont = 12, kPanelTitleFont = 13, kTitleFont = 16;
constexpr double kCharWidth = 0.6, kBoldCharWidth = 0.66;   // em per character

constexpr const char *kFontFamily = "DejaVu Sans, Verdana, sans-serif";
constexpr const char *kTextColour = "#222222";
constexpr const char *kAxisColour = "#555555";
constexpr const char *kGridColour = "#e2e2e2";
constexpr const char *kMutedColour = "#666666";
constexpr const char *kBackground = "#ffffff";
constexpr const char *kXAxisName = "t (s)";
constexpr const char *kNoSamples = "no samples";
constexpr std::string_view kTitleDash = " \xE2\x80\x94 ";   // " — "

// Okabe and Ito's palette, ordered for contrast on white and with yellow left out.
constexpr const char *kPalette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
constexpr std::size_t kColours = std::size(kPalette);
// Each series is drawn over the ones before it, wider than the next by over a pixel on
// each side: where two signals agree (a set value and its read-back) the earlier one
// shows on both sides of the later; the last is the narrowest. Past kWidths series,
// those from the kWidths-th on are as narrow as the last, dashed, and take turns
// along the line (each a dash, then a gap for the others' dashes), so that all of
// them show where they lie on each other.
constexpr double kLineWidth = 1.5;           // the last series'
constexpr double kWidthStep = 2.25;
constexpr std::size_t kWidths = 3;
constexpr double kTurnDash = 6;              // a turn's length along the line
// A swatch of a series that takes turns; the pattern changes each time the palette's
// colours come round again.
constexpr const char *kLegendDashes[] = {"4 2", "1.5 1.5", "6 2 1.5 2"};

// Of a panel's count series, how many take turns (0 when each has a width of its own).
std::size_t turnTakers(std::size_t count) { return count > kWidths ? count - kWidths + 1 : 0; }

double seriesWidth(std::size_t series, std::size_t count) {
    const std::size_t widths = std::min(count, kWidths);
    return series + 1 >= widths ? kLineWidth : kLineWidth + kWidthStep * static_cast<double>(widths - 1 - series);
}

double textWidth(std::string_view clean, double fontSize, double charWidth = kCharWidth) {
    return static_cast<double>(plot::characterCount(clean)) * fontSize * charWidth;
}

std::size_t charactersThatFit(double width, double fontSize, double charWidth = kCharWidth) {
    return width <= 0 ? 0 : static_cast<std::size_t>(width / (fontSize * charWidth));
}

// Coordinates with at most one decimal, without trailing zeros: a tenth of a pixel
// is below what any screen shows.
void appendNumber(std::string &out, double v) {
    long long tenths = std::llround(std::clamp(v, -1e12, 1e12) * 10);
    if (tenths < 0) {
        out += '-';
        tenths = -tenths;
    }
    out += std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        out += '.';
        out += static_cast<char>('0' + tenths % 10);
    }
}

std::string fontSize(double size) {
    std::string attribute = " font-size=\"";
    appendNumber(attribute, size);
    return attribute + "\"";
}

// A 1-pixel line at x lands on whole device pixels when centred on a half pixel.
double crisp(double x) { return std::floor(x) + 0.5; }

std::string formatSeconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", t);
    return text;
}

class Document {
public:
    std::string out;

    Document &operator<<(std::string_view s) {
        out += s;
        return *this;
    }
    Document &operator<<(double v) {
        appendNumber(out, v);
        return *this;
    }
    Document &escaped(std::string_view clean) {
        plot::appendEscaped(out, clean);
        return *this;
    }

    // A text element; attributes (each with its leading blank) follow x and y.
    void text(double x, double y, std::string_view clean, std::string_view attributes = "") {
        *this << "<text x=\"" << x << "\" y=\"" << y << "\"" << attributes << ">";
        escaped(clean) << "</text>\n";
    }
};

// What one panel draws, worked out before anything is written.
struct PanelPlan {
    std::string title;                // clean
    std::string unit;                 // clean
    Range values;
    Ticks yTicks;
    std::vector<std::string> yLabels;
    std::vector<std::string> labels;  // the series' labels, clean
    bool events = false;
};

Range timeRange(const PlotData &data) {
    double lo = std::min(data.startTime, data.stopTime), hi = std::max(data.startTime, data.stopTime);
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        // No usable span given: the samples' own.
        lo = INFINITY;
        hi = -INFINITY;
        for (const PlotPanel &p : data.panels)
            for (double t : p.time) {
                if (!std::isfinite(t)) continue;
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        if (lo > hi) return {0, 1};
    }
    return plot::viewRange(lo, hi, 0);
}

// The span of the values at the times the axis shows.
Range valueRange(const PlotPanel &panel, const Range &times) {
    double lo = INFINITY, hi = -INFINITY;
    for (const PlotSeries &s : panel.series) {
        const std::size_t n = std::min(s.values.size(), panel.time.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(s.values[i]) || !(panel.time[i] >= times.lo && panel.time[i] <= times.hi)) continue;
            lo = std::min(lo, s.values[i]);
            hi = std::max(hi, s.values[i]);
        }
    }
    if (lo > hi) return {-1, 1};
    if (panel.events) {
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    return plot::viewRange(lo, hi, kValueMargin);
}

PanelPlan planPanel(const PlotPanel &panel, const Range &times) {
    PanelPlan plan;
    plan.title = plot::cleanText(panel.title);
    plan.unit = plot::cleanText(panel.unit);
    plan.values = valueRange(panel, times);
    plan.events = panel.events;
    plan.yTicks = plot::chooseTicks(plan.values.lo, plan.values.hi, static_cast<int>(kPlotHeight / kYTickSpacing));
    plan.yLabels = plot::tickLabels(plan.yTicks);
    for (const PlotSeries &s : panel.series) plan.labels.push_back(plot::cleanText(s.label));
    return plan;
}

// A legend entry placed in the panel's header.
struct LegendItem {
    std::size_t series;
    double x;
    int row;
    std::string shown;   // the label, cut to fit the row when it has to be
};

// Flows the panel's title and then its legend entries along the header's rows.
std::vector<LegendItem> layOutLegend(const PanelPlan &plan, double left, double right, double &titleWidth) {
    const double rowWidth = right - left;
    const double labelRoom = rowWidth - kSwatchLength - kSwatchGap;
    titleWidth = 0;
    if (!plan.title.empty())
        titleWidth = std::min(textWidth(plan.title, kPanelTitleFont, kBoldCharWidth), rowWidth) + kLegendSpacing;
    std::vector<LegendItem> items;
    double x = left + titleWidth;
    int row = 0;
    for (std::size_t i = 0; i < plan.labels.size(); ++i) {
        std::string shown = plot::shortened(plan.labels[i], charactersThatFit(labelRoom, kLegendFont));
        const double width = kSwatchLength + kSwatchGap + textWidth(shown, kLegendFont);
        if (x > left && x + width > right) {
            ++row;
            x = left;
        }
        items.push_back({i, x, row, std::move(shown)});
        x += width + kLegendSpacing;
    }
    return items;
}

// The stroke of series `series` of `count`: its colour, width and, for a series that
// takes turns, its dash (in the legend, a swatch's dash).
void writeStyle(Document &doc, std::size_t series, std::size_t count, bool swatch) {
    doc << " stroke=\"" << kPalette[series % kColours] << "\" stroke-width=\"" << seriesWidth(series, count) << "\"";
    const std::size_t turns = turnTakers(count);
    if (turns == 0 || series + 1 < kWidths) return;
    if (swatch) {
        doc << " stroke-dasharray=\"" << kLegendDashes[(series / kColours) % std::size(kLegendDashes)] << "\"";
        return;
    }
    const double turn = static_cast<double>(series + 1 - kWidths);
    doc << " stroke-dasharray=\"" << kTurnDash << " " << kTurnDash * static_cast<double>(turns - 1)
        << "\" stroke-dashoffset=\"" << -kTurnDash * turn << "\"";
}

void writeSeries(Document &doc, const std::vector<Polyline> &lines, std::size_t series, std::size_t count) {
    if (lines.empty()) return;
    doc << "<g";
    writeStyle(doc, series, count, false);
    doc << ">\n";
    for (const Polyline &line : lines) {
        if (line.size() == 1) {
            doc << "<circle cx=\"" << line[0].x << "\" cy=\"" << line[0].y << "\" r=\"" << kDotRadius
                << "\" fill=\"" << kPalette[series % kColours] << "\"/>\n";
            continue;
        }
        doc << "<polyline points=\"";
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (k > 0) doc << " ";
            doc << line[k].x << "," << line[k].y;
        }
        doc << "\"/>\n";
    }
    doc << "</g>\n";
}

// Events as stems from the value 0 (at y zero on the page) up or down to each mark,
// with a dot at the mark.
void writeEvents(Document &doc, const std::vector<plot::Point> &marks, double zero, std::size_t series) {
    if (marks.empty()) return;
    const char *colour = kPalette[series % kColours];
    doc << "<path stroke=\"" << colour << "\" stroke-width=\"" << kStemWidth << "\" d=\"";
    for (const plot::Point &m : marks) doc << "M" << std::round(m.x) << " " << zero << "V" << m.y;
    doc << "\"/>\n<g fill=\"" << colour << "\">\n";
    for (const plot::Point &m : marks)
        doc << "<circle cx=\"" << std::round(m.x) << "\" cy=\"" << m.y << "\" r=\"" << kEventRadius << "\"/>\n";
    doc << "</g>\n";
}

// The x axis all panels share.
struct TimeAxis {
    Range range;
    Ticks ticks;
    std::vector<std::string> labels;
};

// As many time ticks as the axis has room for, with their labels apart.
void chooseTimeTicks(TimeAxis &time, double width) {
    for (int maxTicks = static_cast<int>(width / kXTickSpacing);; --maxTicks) {
        time.ticks = plot::chooseTicks(time.range.lo, time.range.hi, maxTicks);
        time.labels = plot::tickLabels(time.ticks);
        double widest = 0;
        for (const std::string &label : time.labels) widest = std::max(widest, textWidth(label, kTickFont));
        const std::size_t n = time.ticks.values.size();
        if (maxTicks <= 2 || n < 2 || (widest + kXLabelGap) * static_cast<double>(n - 1) <= width) return;
    }
}

// Where a panel goes on the page.
struct PanelPlace {
    double top = 0;                   // of its header
    double plotTop = 0;               // of its plot area
    double titleWidth = 0;
    std::vector<LegendItem> legend;
};

void writeHeader(Document &doc, const PanelPlan &plan, const PanelPlace &place, double left) {
    const double baseline = place.top + kHeaderBaseline;
    if (!plan.title.empty()) {
        const std::string shown = plot::shortened(
            plan.title, charactersThatFit(place.titleWidth - kLegendSpacing, kPanelTitleFont, kBoldCharWidth));
        doc.text(left, baseline, shown, fontSize(kPanelTitleFont) + " font-weight=\"bold\"");
    }
    doc << "<g" << fontSize(kLegendFont) << ">\n";
    for (const LegendItem &item : place.legend) {
        const double y = baseline + item.row * kRowHeight;
        const std::string &label = plan.labels[item.series];
        const bool cut = item.shown != label;
        if (cut) {
            doc << "<g><title>";
            doc.escaped(label) << "</title>\n";
        }
        const double mid = y - kCentring;
        if (plan.events) {
            // A stem with its head, as the events are drawn.
            const double x = std::round(item.x + kSwatchLength / 2), head = mid - kEventRadius;
            const char *colour = kPalette[item.series % kColours];
            doc << "<line x1=\"" << x << "\" y1=\"" << mid + kEventRadius + 1 << "\" x2=\"" << x << "\" y2=\"" << head
                << "\" stroke=\"" << colour << "\" stroke-width=\"" << kStemWidth << "\"/>\n<circle cx=\"" << x
                << "\" cy=\"" << head << "\" r=\"" << kEventRadius << "\" fill=\"" << colour << "\"/>\n";
        } else {
            doc << "<line x1=\"" << item.x << "\" y1=\"" << mid << "\" x2=\"" << item.x + kSwatchLength << "\" y2=\""
                << mid << "\"";
            writeStyle(doc, item.series, plan.labels.size(), true);
            doc << "/>\n";
        }
        doc.text(item.x + kSwatchLength + kSwatchGap, y, item.shown);
        if (cut) doc << "</g>\n";
    }
    doc << "</g>\n";
}

void writeAxes(Document &doc, const PanelPlan &plan, const Frame &frame, const TimeAxis &time) {
    const double right = frame.left + frame.width, bottom = frame.top + frame.height;

    doc << "<path fill=\"none\" stroke=\"" << kGridColour << "\" d=\"";
    for (double t : time.ticks.values) doc << "M" << crisp(xOf(frame, t)) << " " << frame.top << "V" << bottom;
    for (double v : plan.yTicks.values) doc << "M" << frame.left << " " << crisp(yOf(frame, v)) << "H" << right;
    doc << "\"/>\n";

    doc << "<rect x=\"" << frame.left - 0.5 << "\" y=\"" << frame.top - 0.5 << "\" width=\"" << frame.width + 1
        << "\" height=\"" << frame.height + 1 << "\" fill=\"none\" stroke=\"" << kAxisColour << "\"/>\n";
    doc << "<path fill=\"none\" stroke=\"" << kAxisColour << "\" d=\"";
    for (double t : time.ticks.values)
        doc << "M" << crisp(xOf(frame, t)) << " " << bottom + 0.5 << "v" << kTickLength;
    for (double v : plan.yTicks.values)
        doc << "M" << frame.left - 0.5 << " " << crisp(yOf(frame, v)) << "h" << -kTickLength;
    doc << "\"/>\n";

    doc << "<g fill=\"" << kTextColour << "\">\n";
    for (std::size_t k = 0; k < time.ticks.values.size(); ++k) {
        const double x = xOf(frame, time.ticks.values[k]);
        doc.text(x, bottom + kXLabelBaseline, time.labels[k], " text-anchor=\"middle\"");
    }
    for (std::size_t k = 0; k < plan.yTicks.values.size(); ++k) {
        const double y = yOf(frame, plan.yTicks.values[k]) + kCentring;
        doc.text(frame.left - kTickLength - kTickLabelGap, y, plan.yLabels[k], " text-anchor=\"end\"");
    }
    doc.text((frame.left + right) / 2, bottom + kXNameBaseline, kXAxisName,
             fontSize(kLegendFont) + " text-anchor=\"middle\"");
    if (!plan.unit.empty()) {
        const std::string shown = plot::shortened(plan.unit, charactersThatFit(frame.height, kLegendFont));
        doc << "<text transform=\"translate(" << kEdge + kUnitBaseline << "," << frame.top + frame.height / 2
            << ") rotate(-90)\"" << fontSize(kLegendFont) << " text-anchor=\"middle\">";
        doc.escaped(shown) << "</text>\n";
    }
    doc << "</g>\n";
}

void writeNoSamples(Document &doc, double x, double y) {
    const std::string style = " font-style=\"italic\" text-anchor=\"middle\" fill=\"";
    doc.text(x, y, kNoSamples, fontSize(kPanelTitleFont) + style + kMutedColour + "\"");
}

void writePanel(Document &doc, std::size_t index, const PlotPanel &panel, const PanelPlan &plan,
                const PanelPlace &place, const TimeAxis &time, double left, double right) {
    const Frame frame{left, place.plotTop, right - left, kPlotHeight,
                      time.range.lo, time.range.hi, plan.values.lo, plan.values.hi};
    const std::string clip = "plot-area-" + std::to_string(index);
    doc << "<g>\n<clipPath id=\"" << clip << "\"><rect x=\"" << frame.left << "\" y=\"" << frame.top
        << "\" width=\"" << frame.width << "\" height=\"" << frame.height << "\"/></clipPath>\n";
    writeHeader(doc, plan, place, left);
    writeAxes(doc, plan, frame, time);

    bool drawn = false;
    doc << "<g clip-path=\"url(#" << clip << ")\" fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
    for (std::size_t i = 0; i < panel.series.size(); ++i) {
        if (panel.events) {
            const std::vector<plot::Point> marks = plot::eventMarks(panel.time, panel.series[i].values, frame);
            drawn = drawn || !marks.empty();
            writeEvents(doc, marks, yOf(frame, 0), i);
            continue;
        }
        const std::vector<Polyline> lines = plot::traceSeries(panel.time, panel.series[i].values, frame);
        drawn = drawn || !lines.empty();
        writeSeries(doc, lines, i, panel.series.size());
    }
    doc << "</g>\n";
    if (!drawn) writeNoSamples(doc, frame.left + frame.width / 2, frame.top + frame.height / 2 + kCentring);
    doc << "</g>\n";
}

// The model's name and the run's span; without a finite span, the time axis's.
std::string titleOf(const PlotData &data, const Range &times) {
    const bool given = std::isfinite(data.startTime) && std::isfinite(data.stopTime);
    const std::string span = formatSeconds(given ? data.startTime : times.lo) + " s to " +
                             formatSeconds(given ? data.stopTime : times.hi) + " s";
    const std::string name = plot::cleanText(data.modelName);
    if (name.empty()) return span;
    // A long name is cut, never the span.
    const std::size_t room = charactersThatFit(kWidth - 2 * kEdge, kTitleFont, kBoldCharWidth);
    const std::size_t used = plot::characterCount(span) + plot::characterCount(kTitleDash);
    return plot::shortened(name, room > used ? room - used : 1) + std::string(kTitleDash) + span;
}

}  // namespace

std::string svgPlot(const PlotData &data) {
    TimeAxis time;
    time.range = timeRange(data);

    std::vector<PanelPlan> plans;
    double labelWidth = 0;
    bool anyUnit = false;
    for (const PlotPanel &panel : data.panels) {
        plans.push_back(planPanel(panel, time.range));
        for (const std::string &label : plans.back().yLabels)
            labelWidth = std::max(labelWidth, textWidth(label, kTickFont));
        anyUnit = anyUnit || !plans.back().unit.empty();
    }
    // Every panel's plot area has the same left edge, so their time axes line up.
    const double left = std::round(kEdge + (anyUnit ? kUnitBand : 0) + labelWidth + kTickLength + kTickLabelGap);
    const double right = kWidth - kRightMargin;
    chooseTimeTicks(time, right - left);

    // The page's height follows from the legends, so panels are placed first.
    std::vector<PanelPlace> places(plans.size());
    double y = kTitleBand;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        PanelPlace &place = places[i];
        place.top = y;
        place.legend = layOutLegend(plans[i], left, right, place.titleWidth);
        const int rows = place.legend.empty() ? 1 : place.legend.back().row + 1;
        place.plotTop = std::round(y + rows * kRowHeight + kHeaderGap);
        y = place.plotTop + kPlotHeight + kPanelTail + kPanelGap;
    }
    const double height = plans.empty() ? kTitleBand + 2 * kRowHeight : y - kPanelGap + kEdge;

    Document doc;
    const std::string title = titleOf(data, time.range);
    doc << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
           "  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\""
        << kWidth << "\" height=\"" << height << "\" viewBox=\"0 0 " << kWidth << " " << height
        << "\" font-family=\"" << kFontFamily << "\"" << fontSize(kTickFont) << " fill=\"" << kTextColour
        << "\">\n<title>";
    doc.escaped(title) << "</title>\n";
    doc << "<rect width=\"" << kWidth << "\" height=\"" << height << "\" fill=\"" << kBackground << "\"/>\n";
    doc.text(kWidth / 2, kTitleBaseline, title,
             fontSize(kTitleFont) + " font-weight=\"bold\" text-anchor=\"middle\"");
    if (plans.empty()) writeNoSamples(doc, kWidth / 2, kTitleBand + kRowHeight);
    for (std::size_t i = 0; i < plans.size(); ++i)
        writePanel(doc, i, data.panels[i], plans[i], places[i], time, left, right);
    doc << "</svg>\n";
    return std::move(doc.out);
}

void writeSvgPlot(std::ostream &out, const PlotData &data) {
    const std::string svg = svgPlot(data);
    out.write(svg.data(), static_cast<std::streamsize>(svg.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write the SVG plot: the output stream failed");
}

}  // namespace hostsim
