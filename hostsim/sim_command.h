// veltrane sim MODEL: runs a model file with fixed steps and writes what its loggers
// saw. Exit status: 0 when the run completed, 1 when the model is bad or a block
// failed (the files written so far are kept), 130 when interrupted by Ctrl-C (ditto).
#pragma once

#include <optional>
#include <string>

#include "hostsim/runtime/runtime.h"

namespace hostsim {

struct SimOptions {
    std::string model;
    std::optional<double> stop;  // overrides the model's "stop"
    std::string board = "sim";   // "sim": the simulated board; "hw": the real I/O ports
    bool realtime = false;
    std::string log;      // CSV file
    std::string plot;     // SVG or PNG file
    std::optional<double> from, to;  // the plot's time window (default: the whole run)
    std::string portLog;  // the simulated board's access log
    bool describe = false;  // print the set-up model and stop, without running it
    std::string serve;    // "[ADDRESS:]PORT" of the live page (paces as realtime); empty: none
};

constexpr int kExitInterrupted = 130;

int runSim(const SimOptions &options, Loader &loader);

}  // namespace hostsim
