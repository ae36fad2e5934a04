// The sim command: read and set up the model, open the outputs, run, and say what
// happened. Messages go to standard error; what the blocks print goes to standard
// output as they print it.
#include "hostsim/sim_command.h"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "hostsim/model/reader.h"
#include "hostsim/sim/board.h"
#include "hostsim/sim/csv_log.h"
#include "hostsim/sim/plot_log.h"
#include "hostsim/sim/progress.h"
#include "hostsim/sim/realtime.h"
#include "hostsim/sim/runner.h"
#include "hostsim/sim/setup.h"

namespace hostsim {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// Ctrl-C ends the run after the step in progress; a second one ends the process.
void catchInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

int fail(const std::string &message) {
    std::cerr << "veltrane: " << message << "\n";
    return 1;
}

// The number of steps from 0 to stop, both included.
long long stepCount(double stop, double step) { return static_cast<long long>(std::floor(stop / step + 1e-9)) + 1; }

}  // namespace

int runSim(const SimOptions &options, Loader &loader) {
    model::Model m;
    try {
        m = model::readModel(options.model);
    } catch (const model::ModelError &e) {
        for (const std::string &message : e.messages()) std::cerr << message << "\n";
        return 1;
    }
    if (options.stop && !(*options.stop >= 0)) return fail("--stop must be a number of seconds, 0 or more");
    if (!options.stop && !m.stop) {
        std::cerr << options.model << ": the model gives no \"stop\" time, and no --stop was given\n";
        return 1;
    }
    const double stop = options.stop ? *options.stop : *m.stop;
    if (stop / m.step > 1e12) return fail("a run to " + formatNumber(stop) + " s in steps of " + formatNumber(m.step) + " s has too many steps");
    const long long steps = stepCount(stop, m.step);
    if (options.board != "sim" && options.board != "hw") return fail("--board must be sim or hw, not " + options.board);
    const bool simulatedBoard = options.board == "sim";
    if (!simulatedBoard && !options.portLog.empty()) return fail("--port-log needs the simulated board (--board sim)");
    // The backend is chosen before any block can touch a port.
    std::string backend = sim::selectBackend(options.board);
    if (!backend.empty()) return fail(backend);
    if (simulatedBoard) sim::configureBoard(m, !options.portLog.empty());

    setEcho(true);
    std::unique_ptr<sim::Simulation> simulation;
    try {
        simulation = sim::setUp(m, loader);
    } catch (const model::ModelError &e) {
        std::fflush(stdout);
        for (const std::string &message : e.messages()) std::cerr << message << "\n";
        return 1;
    }

    std::unique_ptr<sim::CsvLog> csv;
    if (!options.log.empty()) {
        try {
            csv = std::make_unique<sim::CsvLog>(options.log);
        } catch (const std::exception &e) {
            return fail(e.what());
        }
        simulation->recorder.addSink(*csv);
    }
    std::unique_ptr<sim::PlotLog> plot;
    if (!options.plot.empty()) {
        plot = std::make_unique<sim::PlotLog>(m.name);
        simulation->recorder.addSink(*plot);
    }

    std::optional<sim::Pacer> pacer;
    if (options.realtime) pacer.emplace(m.step);
    sim::Progress progress(steps, m.step, isatty(STDERR_FILENO) && (options.realtime ? stop > 1 : steps > 100000),
                           options.realtime ? 1 : 256);
    sim::RunOptions run;
    run.steps = steps;
    run.stopRequested = &interrupted;
    run.beforeStep = [&](long long k, double time) {
        if (pacer) pacer->wait(k);
        if (simulatedBoard) sim::setBoardTime(time);
    };
    run.afterStep = [&](long long k) {
        if (pacer) pacer->done(k);
        progress.tick(k);
        if (csv && progress.due()) csv->flush();
        return csv ? csv->ok() : true;
    };
    catchInterrupt();
    sim::Runner runner(*simulation);
    sim::RunResult result = runner.run(run);
    signal(SIGINT, SIG_DFL);
    progress.finish();
    std::fflush(stdout);

    for (const std::string &message : result.messages) std::cerr << message << "\n";
    int status = 0;
    if (csv && !csv->ok()) {
        std::cerr << "veltrane: " << csv->error() << "\n";
        status = 1;
    }
    if (pacer) std::cerr << "veltrane: realtime: " << pacer->report(result.stepsDone) << "\n";
    const double lastTime = static_cast<double>(std::max(result.stepsDone - 1, 0LL)) * m.step;
    if (plot) {
        std::string failure = plot->write(options.plot, lastTime);
        if (!failure.empty()) {
            std::cerr << "veltrane: " << failure << "\n";
            status = 1;
        }
    }
    if (!options.portLog.empty()) {
        std::string failure = sim::writePortLog(options.portLog);
        if (!failure.empty()) {
            std::cerr << "veltrane: " << failure << "\n";
            status = 1;
        }
    }

    const std::string span = "t = 0 to " + sim::formatTime(lastTime) + " s";
    std::string files;
    for (const std::string *f : {&options.log, &options.plot, &options.portLog})
        if (!f->empty()) files += (files.empty() ? "" : ", ") + *f;
    std::string kept = files.empty() ? "" : "; " + files + " hold" + (files.find(',') == std::string::npos ? "s" : "") +
                                                " the " + std::to_string(result.stepsDone) + " steps before it";
    if (result.outcome == sim::RunResult::Outcome::interrupted && !interrupted) status = 1;
    switch (result.outcome) {
    case sim::RunResult::Outcome::completed:
        if (status == 0)
            std::cerr << "veltrane: " << m.name << ": " << result.stepsDone << " steps, " << span << "\n";
        break;
    case sim::RunResult::Outcome::failed:
        std::cerr << "veltrane: the run stopped after " << result.stepsDone << " of " << steps << " steps" << kept << "\n";
        status = 1;
        break;
    case sim::RunResult::Outcome::interrupted:
        if (interrupted) {
            std::cerr << "veltrane: interrupted after " << result.stepsDone << " of " << steps << " steps" << kept
                      << "\n";
            status = kExitInterrupted;
        }
        break;
    }
    return status;
}

}  // namespace hostsim
