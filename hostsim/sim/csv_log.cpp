// The CSV writer.
#include "hostsim/sim/csv_log.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "hostsim/runtime/user_text.h"

namespace hostsim::sim {

namespace {

// A header cell, quoted when it holds a separator, a quote or a line break.
std::string headerCell(const std::string &name) {
    if (name.find_first_of(",\"\n\r") == std::string::npos) return name;
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string writeFailure(const std::string &path) {
    return "cannot write the log " + quotedText(path, "") + ": " + std::strerror(errno);
}

// A number cell in the shortest form that reads back exactly.
void appendCell(std::string &out, double v) {
    out += ',';
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "Inf" : "-Inf";
        return;
    }
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

// Rows are gathered in memory and handed to the file in pieces of about this size.
constexpr std::size_t kFlushSize = 1 << 16;

}  // namespace

CsvLog::CsvLog(const std::string &path) : path_(path) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw std::runtime_error(writeFailure(path));
}

CsvLog::~CsvLog() {
    if (file_) std::fclose(file_);
}

void CsvLog::begin(const std::vector<LoggerInfo> &loggers) {
    std::string header = "time";
    std::size_t columns = 0;
    for (const LoggerInfo &l : loggers) {
        first_.push_back(columns);
        width_.push_back(l.columns.size());
        called_.push_back(l.called);
        columns += l.columns.size();
        for (std::size_t c = 0; c < l.columns.size(); ++c) {
            header += ',';
            header += headerCell(columnTitle(l.columns[c], l.units[c]));
        }
    }
    pending_.assign(columns, 0.0);
    filled_.assign(loggers.size(), false);
    buffer_ = header + "\n";
    flush();
}

void CsvLog::record(std::size_t logger, double time, const double *values) {
    if (called_[logger]) {
        // Each call its own row; kept until the step completes.
        row(calls_, time, logger, values);
        return;
    }
    std::copy(values, values + width_[logger], pending_.begin() + static_cast<long>(first_[logger]));
    filled_[logger] = true;
    any_ = true;
    time_ = time;
}

// A row of one called logger's values, or, with logger the number of loggers, of
// this step's pending values of the model's own loggers that ran; the other cells
// are empty.
void CsvLog::row(std::string &out, double time, std::size_t logger, const double *values) {
    const bool pending = logger == width_.size();
    out += formatTime(time);
    for (std::size_t l = 0; l < width_.size(); ++l) {
        const bool filled = pending ? filled_[l] : l == logger;
        for (std::size_t c = 0; c < width_[l]; ++c) {
            if (filled)
                appendCell(out, pending ? pending_[first_[l] + c] : values[c]);
            else
                out += ',';
        }
    }
    out += '\n';
}

void CsvLog::endStep() {
    buffer_ += calls_;
    calls_.clear();
    if (any_) {
        row(buffer_, time_, width_.size(), nullptr);
        std::fill(filled_.begin(), filled_.end(), false);
        any_ = false;
    }
    if (buffer_.size() >= kFlushSize) flush();
}

void CsvLog::flush() {
    if (!file_ || !error_.empty()) return;
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        error_ = writeFailure(path_);
    buffer_.clear();
    if (error_.empty() && std::fflush(file_) != 0) error_ = writeFailure(path_);
}

// The rows of a step that did not complete are left out.
void CsvLog::finish() {
    calls_.clear();
    any_ = false;
    flush();
    if (file_ && std::fclose(file_) != 0 && error_.empty()) error_ = writeFailure(path_);
    file_ = nullptr;
}

}  // namespace hostsim::sim
