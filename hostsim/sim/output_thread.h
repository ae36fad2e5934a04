// A run's outputs written on a thread of their own, for a run paced to the wall clock
// that goes on until stopped (a target): the stepping thread only copies what a step
// logged (the loggers' samples, the simulated board's accesses) into bounded buffers
// it never waits on, and this thread formats and writes them into the CSV and the port
// log, flushing both several times a second. If the writer ever fell behind so far
// that a buffer was full, what did not fit is counted and the run's end reports it as
// a failure of the output: nothing is dropped silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/board.h"
#include "hostsim/sim/csv_log.h"
#include "hostsim/sim/log.h"
#include "hostsim/sim/port_log.h"
#include "hostsim/sim/spsc_ring.h"

namespace hostsim::sim {

class OutputThread : public LogSink {
public:
    // csv and ports may be null (not asked for); both must outlive this.
    OutputThread(CsvLog *csv, PortLogFile *ports);
    ~OutputThread() override;
    OutputThread(const OutputThread &) = delete;
    OutputThread &operator=(const OutputThread &) = delete;

    // The stepping thread's side (LogSink): begin starts the writer thread, finish
    // hands over the rest and waits for it to be written.
    void begin(const std::vector<LoggerInfo> &loggers) override;
    void record(std::size_t logger, double time, const double *values) override;
    void endStep() override;
    void finish() override;
    // Moves the board's accesses logged since the last call to the writer (the board
    // keeps its buffer's room, so this allocates nothing once warm).
    void takePortAccesses();

    // A write failed, or a buffer overflowed: the reason; empty while all is well.
    // Complete only after finish().
    std::string error() const;
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

private:
    void write();        // the writer thread
    bool drain();        // one pass over both buffers; false when nothing was there

    CsvLog *csv_;
    PortLogFile *ports_;
    std::vector<std::size_t> width_;  // values of each logger
    // A sample: its logger (or kEndStep), its time, then its values.
    SpscRing<double> samples_;
    SpscRing<boardsim::Access> accesses_;
    std::vector<double> sample_;  // the stepping thread's: room for the widest logger's sample
    std::vector<double> take_;
    std::vector<boardsim::Access> takeAccesses_;
    std::atomic<bool> done_{false}, failed_{false};
    long long lostSamples_ = 0, lostAccesses_ = 0;  // stepping thread's counts
    std::string writeError_;                        // the writer's, read after join
    std::thread thread_;
};

}  // namespace hostsim::sim
