// The writer thread and the stepping thread's hand-over to it.
#include "hostsim/sim/output_thread.h"

#include <algorithm>
#include <chrono>

#include "hostsim/sim/rt_thread.h"

namespace hostsim::sim {

namespace {

// Room for a few seconds of a large model's samples and accesses: the writer takes
// them every kWritePause, so a full buffer means it stalled for that long.
constexpr std::size_t kSampleRoom = std::size_t{1} << 21;  // doubles, 16 MB
constexpr std::size_t kAccessRoom = std::size_t{1} << 20;  // 16 MB
constexpr auto kWritePause = std::chrono::milliseconds(20);
// A sample's first double: the logger's index, or this for the end of a step.
constexpr double kEndStep = -1;
constexpr std::size_t kSampleHeader = 2;  // logger, time
constexpr std::size_t kTakeAtOnce = 1 << 16;

}  // namespace

OutputThread::OutputThread(CsvLog *csv, PortLogFile *ports)
    : csv_(csv), ports_(ports), samples_(csv ? kSampleRoom : 1), accesses_(ports ? kAccessRoom : 1),
      take_(kTakeAtOnce), takeAccesses_(kTakeAtOnce) {}

OutputThread::~OutputThread() {
    if (thread_.joinable()) {
        done_ = true;
        thread_.join();
    }
}

void OutputThread::begin(const std::vector<LoggerInfo> &loggers) {
    std::size_t widest = 0;
    for (const LoggerInfo &l : loggers) {
        width_.push_back(l.columns.size());
        widest = std::max(widest, l.columns.size());
    }
    sample_.assign(kSampleHeader + widest, 0.0);
    if (csv_) csv_->begin(loggers);
    // Started by the stepping thread, at its priority: files are written at normal priority.
    thread_ = std::thread([this] {
        leaveRealtime();
        write();
    });
}

void OutputThread::record(std::size_t logger, double time, const double *values) {
    if (!csv_) return;
    // Header and values in one push, so that the writer never sees half a sample.
    const std::size_t n = width_[logger];
    sample_[0] = static_cast<double>(logger);
    sample_[1] = time;
    for (std::size_t i = 0; i < n; ++i) sample_[kSampleHeader + i] = values[i];
    if (!samples_.push(sample_.data(), kSampleHeader + n)) {
        ++lostSamples_;
        failed_ = true;
    }
}

void OutputThread::endStep() {
    if (!csv_) return;
    const double mark[kSampleHeader] = {kEndStep, 0};
    if (!samples_.push(mark, kSampleHeader)) {
        ++lostSamples_;
        failed_ = true;
    }
}

void OutputThread::takePortAccesses() {
    if (!ports_) return;
    boardsim::Board &board = boardsim::processBoard();
    if (!accesses_.push(board.log().data(), board.log().size())) {
        lostAccesses_ += static_cast<long long>(board.log().size());
        failed_ = true;
    }
    board.clearLog();
}

void OutputThread::finish() {
    takePortAccesses();
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (csv_) csv_->finish();
}

bool OutputThread::drain() {
    bool any = false;
    // Samples: whole ones only; a pop may end inside one, so the rest is read on.
    std::size_t n;
    while ((n = samples_.pop(take_.data(), kSampleHeader)) > 0) {
        any = true;
        while (n < kSampleHeader) n += samples_.pop(take_.data() + n, kSampleHeader - n);
        if (take_[0] == kEndStep) {
            csv_->endStep();
            continue;
        }
        const auto logger = static_cast<std::size_t>(take_[0]);
        const double time = take_[1];
        const std::size_t width = width_[logger];
        if (take_.size() < width) take_.resize(width);
        for (std::size_t got = 0; got < width;) got += samples_.pop(take_.data() + got, width - got);
        csv_->record(logger, time, take_.data());
    }
    while ((n = accesses_.pop(takeAccesses_.data(), takeAccesses_.size())) > 0) {
        any = true;
        ports_->append(takeAccesses_.data(), n);
    }
    return any;
}

void OutputThread::write() {
    for (;;) {
        const bool last = done_.load();
        drain();
        if (csv_) {
            csv_->flush();
            if (!csv_->ok()) failed_ = true;
        }
        if (ports_ && !ports_->error().empty()) failed_ = true;
        if (last) return;
        std::this_thread::sleep_for(kWritePause);
    }
}

std::string OutputThread::error() const {
    if (csv_ && !csv_->ok()) return csv_->error();
    if (ports_ && !ports_->error().empty()) return ports_->error();
    if (lostSamples_ > 0 || lostAccesses_ > 0)
        return "the outputs fell behind the run: " + std::to_string(lostSamples_) + " logged samples and " +
               std::to_string(lostAccesses_) + " port accesses did not fit their buffers and are missing";
    return {};
}

}  // namespace hostsim::sim
