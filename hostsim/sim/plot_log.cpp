// Gathering the plot's data, and writing it with the SVG or PNG writer.
#include "hostsim/sim/plot_log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "hostsim/plot/png_plot.h"
#include "hostsim/runtime/runtime.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::sim {

namespace {

// Compares the last four characters in lower case, so "run.PNG" counts too; a shorter name cannot
// match and would make the substr offset wrap around.
bool endsInPng(const std::string &path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == ".png";
}

// Reads errno as it stands, so call it straight after the stream operation that failed, before
// another call can overwrite it.
std::string writeFailure(const std::string &path) { return "cannot write the plot " + quotedText(path, "") + ": " + std::strerror(errno); }

}  // namespace

PlotLog::PlotLog(const std::string &path, std::string modelName, PlotWindow window)
    : path_(path), png_(endsInPng(path)), window_(window) {
    // Both PNG refusals come before the open below, which truncates: a plot already at that path
    // survives when no PNG can be drawn.
    if (png_ && !kPngPlots)
        throw std::runtime_error("cannot write the plot " + path +
                                 ": this veltrane was built without librsvg, so it draws SVG plots only (FILE.svg)");
    if constexpr (kPngPlots) {
        if (png_) {
            try {
                loadPngRenderer(executableDir());
            } catch (const std::exception &e) {
                throw std::runtime_error("cannot write the plot " + path + ": " + e.what());
            }
        }
    }
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) throw std::runtime_error(writeFailure(path));
    data_.modelName = std::move(modelName);
}

// Loggers are stored in the order given, since record finds them by that index. Columns with units
// V, A, V give two panels, and the columns map to (panel 0, series 0), (panel 1, series 0) and
// (panel 0, series 1), counted from the logger's first panel.
void PlotLog::begin(const std::vector<LoggerInfo> &loggers) {
    for (const LoggerInfo &l : loggers) {
        Logger logger;
        logger.events = l.called;
        // A panel per unit, in the order the columns first give it.
        std::vector<std::string> units;
        for (std::size_t c = 0; c < l.columns.size(); ++c) {
            const std::size_t group = static_cast<std::size_t>(std::find(units.begin(), units.end(), l.units[c]) - units.begin());
            if (group == units.size()) {
                units.push_back(l.units[c]);
                logger.panels.push_back(data_.panels.size());
                data_.panels.push_back(PlotPanel{l.name, l.units[c], {}, {}, l.called});
            }
            // Taken only after the push_back above, which may move the panels and leave an earlier
            // reference dangling.
            PlotPanel &panel = data_.panels[logger.panels[group]];
            logger.columns.push_back({logger.panels[group], panel.series.size()});
            panel.series.push_back({columnTitle(l.columns[c], l.units[c]), {}});
        }
        loggers_.push_back(std::move(logger));
    }
    completed_.assign(data_.panels.size(), 0);
}

// Time goes in once per panel and a value once per series, so every series stays as long as its
// panel's time; finish relies on this when it cuts both to one count.
void PlotLog::keep(Logger &logger, double time, const double *values) {
    for (std::size_t p : logger.panels) data_.panels[p].time.push_back(time);
    for (std::size_t c = 0; c < logger.columns.size(); ++c)
        data_.panels[logger.columns[c].panel].series[logger.columns[c].series].values.push_back(values[c]);
}

// Samples before the window are not kept, but for a line's the last one; after the
// window, only the first one of a line is.
void PlotLog::record(std::size_t index, double time, const double *values) {
    Logger &logger = loggers_[index];
    if (window_.from && time < *window_.from) {
        if (logger.events) return;
        // Held as pending until endStep, so a step that never completes cannot replace the lead of
        // the last completed one.
        logger.pendingLead.taken = true;
        logger.pendingLead.time = time;
        logger.pendingLead.values.assign(values, values + logger.columns.size());
        return;
    }
    // Both window ends are inclusive. With a window of 0.6 to 1.6 and samples every 0.5, 0.5
    // becomes the lead, 1.0 and 1.5 are kept, 2.0 is kept as the one past the end, and 2.5 is
    // dropped.
    if (window_.to && time > *window_.to) {
        if (logger.events || logger.pastWindow) return;
        logger.pastWindow = true;
    }
    keep(logger, time, values);
}

void PlotLog::endStep() {
    // Sizes are noted rather than steps counted, because a called logger may add no point or
    // several in one step.
    for (std::size_t p = 0; p < data_.panels.size(); ++p) completed_[p] = data_.panels[p].time.size();
    for (Logger &logger : loggers_)
        if (logger.pendingLead.taken) {
            // Swapping lets both value buffers be reused; the old lead that lands in pendingLead
            // is then marked as not taken.
            std::swap(logger.lead, logger.pendingLead);
            logger.pendingLead.taken = false;
        }
}

// Points of a step that did not complete are left out; the leads go in front.
void PlotLog::finish() {
    // The cut must precede the leads: completed_ does not count them, so cutting afterwards would
    // lose the last completed point.
    for (std::size_t p = 0; p < data_.panels.size(); ++p) {
        PlotPanel &panel = data_.panels[p];
        panel.time.resize(completed_[p]);
        for (PlotSeries &s : panel.series) s.values.resize(completed_[p]);
    }
    for (Logger &logger : loggers_) {
        if (!logger.lead.taken) continue;
        for (std::size_t p : logger.panels) {
            std::vector<double> &time = data_.panels[p].time;
            time.insert(time.begin(), logger.lead.time);
        }
        for (std::size_t c = 0; c < logger.columns.size(); ++c) {
            std::vector<double> &values = data_.panels[logger.columns[c].panel].series[logger.columns[c].series].values;
            values.insert(values.begin(), logger.lead.values[c]);
        }
        logger.lead.taken = false;
    }
}

// Call after finish, which removes the points of an unfinished step and adds the leads.
std::string PlotLog::write(double lastTime) {
    data_.startTime = window_.from.value_or(0);
    data_.stopTime = window_.to.value_or(lastTime);
    std::string failure;
    try {
        // Without the renderer (kPngPlots false), no PNG is ever asked for: the
        // constructor refuses it.
        bool drawn = false;
        if constexpr (kPngPlots) {
            if (png_) {
                writePngPlot(out_, data_, executableDir());
                drawn = true;
            }
        }
        if (!drawn) writeSvgPlot(out_, data_);
    } catch (const std::exception &e) {
        // A failed stream's reason is errno's; a renderer's is in the message.
        failure = out_ ? std::string(e.what()) : writeFailure(path_);
    }
    // Closing flushes what is still buffered, so a write error may show only here; a failure found
    // earlier keeps its own text.
    out_.close();
    if (failure.empty() && !out_) failure = writeFailure(path_);
    return failure;
}

}  // namespace hostsim::sim
