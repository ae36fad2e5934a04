// Gathering the plot's data, and writing it with the SVG writer.
#include "hostsim/sim/plot_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "hostsim/user_text.h"

namespace hostsim::sim {

PlotLog::PlotLog(std::string modelName) { data_.modelName = std::move(modelName); }

void PlotLog::begin(const std::vector<LoggerInfo> &loggers) {
    for (const LoggerInfo &l : loggers) {
        PlotPanel panel;
        panel.title = l.name;
        panel.unit = l.unit;
        for (const std::string &c : l.columns) panel.series.push_back({c, {}});
        data_.panels.push_back(std::move(panel));
    }
    completed_.assign(data_.panels.size(), 0);
}

void PlotLog::record(std::size_t logger, double time, const double *values) {
    PlotPanel &panel = data_.panels[logger];
    panel.time.push_back(time);
    for (std::size_t c = 0; c < panel.series.size(); ++c) panel.series[c].values.push_back(values[c]);
}

void PlotLog::endStep() {
    for (std::size_t p = 0; p < data_.panels.size(); ++p) completed_[p] = data_.panels[p].time.size();
}

// Points of a step that did not complete are left out.
void PlotLog::finish() {
    for (std::size_t p = 0; p < data_.panels.size(); ++p) {
        PlotPanel &panel = data_.panels[p];
        panel.time.resize(completed_[p]);
        for (PlotSeries &s : panel.series) s.values.resize(completed_[p]);
    }
}

std::string PlotLog::write(const std::string &path, double stopTime) {
    data_.startTime = 0;
    data_.stopTime = stopTime;
    std::ofstream out(path);
    if (out) {
        try {
            writeSvgPlot(out, data_);
        } catch (const std::exception &) {
            // The stream has failed; its reason is errno's.
        }
        out.close();
    }
    if (!out) return "cannot write the plot " + quotedText(path, "") + ": " + std::strerror(errno);
    return {};
}

}  // namespace hostsim::sim
