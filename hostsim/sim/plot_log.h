// The loggers' signals kept for the SVG plot: one panel per logger, one series per
// column. Unlike the CSV it holds everything in memory until the run ends, so it
// grows with the steps (only when a plot is asked for).
#pragma once

#include <string>
#include <vector>

#include "hostsim/plot/svg_plot.h"
#include "hostsim/sim/log.h"

namespace hostsim::sim {

class PlotLog : public LogSink {
public:
    explicit PlotLog(std::string modelName);

    void begin(const std::vector<LoggerInfo> &loggers) override;
    void record(std::size_t logger, double time, const double *values) override;
    void endStep() override;
    void finish() override;

    // Writes the plot of the completed steps, the span from 0 to stopTime; the
    // failure text, or empty.
    std::string write(const std::string &path, double stopTime);

private:
    PlotData data_;
    std::vector<std::size_t> completed_;  // per panel: points of completed steps
};

}  // namespace hostsim::sim
