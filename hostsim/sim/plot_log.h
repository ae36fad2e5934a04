// The loggers' signals kept for the plot: a panel per logger and unit (so that every
// y axis has one), a series per column. Unlike the CSV it holds the samples in memory
// until the run ends, so it grows with the steps (only when a plot is asked for, and
// only with those in its time window).
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/plot/svg_plot.h"
#include "hostsim/sim/log.h"

namespace hostsim::sim {

// The span a plot shows; an end not given is the run's (0, the last step's time).
struct PlotWindow {
    std::optional<double> from, to;
};

class PlotLog : public LogSink {
public:
    // Opens (creates or truncates) the file, so that one that cannot be written is
    // found before the run: a name ending in .png gets a PNG picture, any other an SVG
    // document. Throws std::runtime_error with the path and the reason when it cannot.
    PlotLog(const std::string &path, std::string modelName, PlotWindow window);

    void begin(const std::vector<LoggerInfo> &loggers) override;
    void record(std::size_t logger, double time, const double *values) override;
    void endStep() override;
    void finish() override;

    // Writes the plot of the completed steps; lastTime is the last one's time. The
    // failure text, or empty.
    std::string write(double lastTime);

private:
    // A logger's last sample before the window: where its lines enter the plot.
    struct Lead {
        bool taken = false;
        double time = 0;
        std::vector<double> values;
    };
    struct Column {
        std::size_t panel, series;
    };
    struct Logger {
        std::vector<Column> columns;
        std::vector<std::size_t> panels;
        bool events = false;
        bool pastWindow = false;  // its first sample after the window is kept, no other
        Lead lead, pendingLead;   // kept: of a completed step; pending: of this step
    };

    void keep(Logger &logger, double time, const double *values);

    std::string path_;
    bool png_;
    std::ofstream out_;
    PlotWindow window_;
    PlotData data_;
    std::vector<Logger> loggers_;
    std::vector<std::size_t> completed_;  // per panel: points of completed steps
};

}  // namespace hostsim::sim
