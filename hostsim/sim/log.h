// Where the loggers' signals go. Each logger block hands the values of its columns
// to the Recorder each time it runs; the Recorder passes them to every sink (the CSV
// file, the plot) that the command asked for. With no sink a logger costs nothing.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <vector>

namespace hostsim::sim {

// A step's time, k * step, shown to 15 digits: 0.009, not the 0.009000000000000001
// the multiplication gives.
inline std::string formatTime(double seconds) {
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 15);
    return std::string(text, r.ptr);
}

// One logger block: its columns, one per element of each input, named after the
// input's label or its source ("wave", "adc:1", "mux[0]"), each with the unit of its
// input ("units", else the logger's "unit"; empty for none).
struct LoggerInfo {
    std::string name;  // the logger block's name
    std::vector<std::string> columns;
    std::vector<std::string> units;  // one per column
    bool called = false;  // in a called subsystem: it logs at each call, not at each step
};

// A column's name with its unit, as the CSV header and the plot's legend show it:
// "set (V)", or "set" without a unit.
inline std::string columnTitle(const std::string &column, const std::string &unit) {
    return unit.empty() ? column : column + " (" + unit + ")";
}

class LogSink {
public:
    virtual ~LogSink() = default;
    // Once, before the run.
    virtual void begin(const std::vector<LoggerInfo> &loggers) = 0;
    // A logger ran: values holds one double per column.
    virtual void record(std::size_t logger, double time, const double *values) = 0;
    // Every step's outputs are done.
    virtual void endStep() = 0;
    // The run is over (completed or not): everything recorded is written.
    virtual void finish() = 0;
};

class Recorder {
public:
    std::vector<LoggerInfo> loggers;

    void addSink(LogSink &sink) { sinks_.push_back(&sink); }
    bool active() const { return !sinks_.empty(); }
    void begin() {
        for (LogSink *s : sinks_) s->begin(loggers);
    }
    void record(std::size_t logger, double time, const double *values) {
        for (LogSink *s : sinks_) s->record(logger, time, values);
    }
    void endStep() {
        for (LogSink *s : sinks_) s->endStep();
    }
    void finish() {
        for (LogSink *s : sinks_) s->finish();
    }

private:
    std::vector<LogSink *> sinks_;
};

}  // namespace hostsim::sim
