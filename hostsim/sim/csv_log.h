// The loggers' signals as CSV: a header line "time,<column> (<unit>),...", then a row per
// step at which the model's own loggers ran, and a row per call of a logger in a
// called subsystem (in the order of the calls); a cell of a logger that did not run
// is empty. Rows go to the file as the steps complete, so the file always holds the
// completed steps of a run that ends early. Numbers are written in the shortest
// form that reads back exactly.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/sim/log.h"

namespace hostsim::sim {

class CsvLog : public LogSink {
public:
    // Opens (creates or truncates) the file; throws std::runtime_error with the path
    // and the system's reason when it cannot.
    explicit CsvLog(const std::string &path);
    ~CsvLog() override;
    CsvLog(const CsvLog &) = delete;
    CsvLog &operator=(const CsvLog &) = delete;

    void begin(const std::vector<LoggerInfo> &loggers) override;
    void record(std::size_t logger, double time, const double *values) override;
    void endStep() override;
    void finish() override;

    // Hands what is gathered to the file now (the command does so every so often).
    void flush();
    // False once a write failed; error() says why.
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

private:
    void row(std::string &out, double time, std::size_t logger, const double *values);

    std::string path_;
    std::FILE *file_ = nullptr;
    std::vector<std::size_t> first_;    // first column of each logger
    std::vector<std::size_t> width_;    // columns of each logger
    std::vector<bool> called_;
    std::vector<double> pending_;       // this step's row of the model's own loggers
    std::vector<bool> filled_;          // per logger: ran at this step
    bool any_ = false;
    double time_ = 0;
    std::string calls_;                 // this step's rows of called loggers, written at its end
    std::string buffer_;
    std::string error_;
};

}  // namespace hostsim::sim
