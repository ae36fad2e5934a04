// The sim command: read and set up the model, open the outputs, run, and say what
// happened. Messages go to standard error; what the blocks print goes to standard
// output as they print it.
#include "hostsim/sim_command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>

#include "hostsim/blocks/catalog.h"
#include "hostsim/describe.h"
#include "hostsim/live/live_run.h"
#include "hostsim/model/reader.h"
#include "hostsim/model/report.h"
#include "hostsim/sim/board.h"
#include "hostsim/sim/csv_log.h"
#include "hostsim/sim/plot_log.h"
#include "hostsim/sim/progress.h"
#include "hostsim/sim/realtime.h"
#include "hostsim/sim/rt_thread.h"
#include "hostsim/sim/runner.h"
#include "hostsim/sim/setup.h"
#include "hostsim/runtime/user_text.h"
#include "hostsim/tuning/binding.h"

namespace hostsim {

namespace {

using model::plural;
using model::report;

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// From the start of the run to the last byte of its outputs, Ctrl-C ends the run after
// the step in progress, and only that: every block still gets its end call and every
// output is written whole, however often it comes. (Restarting the system calls it
// lands in keeps a write from failing with EINTR.)
class InterruptCatcher {
public:
    InterruptCatcher() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptCatcher() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptCatcher(const InterruptCatcher &) = delete;
    InterruptCatcher &operator=(const InterruptCatcher &) = delete;

private:
    struct sigaction previous_ {};
};

void say(const std::string &message) { std::cerr << "veltrane: " << message << "\n"; }

int fail(const std::string &message) {
    say(message);
    return 1;
}

// The number of steps from 0 to stop, both included; 0 when the options do not fit the
// model (the message has been given).
long long stepCount(const SimOptions &options, const model::Model &m) {
    if (options.stop && !(*options.stop >= 0)) {
        fail("--stop must be a number of seconds, 0 or more");
        return 0;
    }
    if (!options.stop && !m.stop) {
        report({options.model + ": the model gives no \"stop\" time, and no --stop was given"});
        return 0;
    }
    const double stop = options.stop ? *options.stop : *m.stop;
    if (stop / m.step > 1e12) {
        fail("a run to " + formatNumber(stop) + " s in steps of " + formatNumber(m.step) + " s has too many steps");
        return 0;
    }
    return sim::stepsThrough(stop, m.step);
}

// The plot's time window: within the run, from before to; false with the message given.
bool checkWindow(const SimOptions &options, double stop) {
    if ((options.from || options.to) && options.plot.empty())
        return !fail("--from and --to choose the plot's time window: they need --plot");
    const std::string run = "the run's span, 0 to " + sim::formatTime(stop) + " s";
    for (const auto &[name, value] : {std::pair{"--from", options.from}, std::pair{"--to", options.to}})
        if (value && !(*value >= 0 && *value <= stop))
            return !fail(std::string(name) + " " + formatNumber(*value) + " is outside " + run);
    if (options.from && options.to && !(*options.from < *options.to))
        return !fail("--from " + formatNumber(*options.from) + " must be before --to " + formatNumber(*options.to));
    return true;
}

// The backend, chosen before any block can touch a port, and the simulated board.
bool prepareBoard(const SimOptions &options, const model::Model &m) {
    if (options.board != "sim" && options.board != "hw") return !fail("--board must be sim or hw, not " + options.board);
    const bool simulated = options.board == "sim";
    if (!simulated && !options.portLog.empty()) return !fail("--port-log needs the simulated board (--board sim)");
    std::string failure = sim::selectBackend(options.board);
    if (!failure.empty()) return !fail(failure);
    if (simulated) sim::configureBoard(m, !options.portLog.empty());
    return true;
}

// The files a run writes: the CSV as it goes, the plot and the port log at the end.
struct Outputs {
    std::unique_ptr<sim::CsvLog> csv;
    std::unique_ptr<sim::PlotLog> plot;

    // False (with the message given) when the plot has nothing to draw, or a file
    // cannot be made.
    bool open(const SimOptions &options, sim::Simulation &simulation) {
        if (!options.plot.empty() && simulation.recorder.loggers.empty())
            return !fail(options.model + ": --plot draws the signals of the model's logger blocks, and it has none");
        if (!options.log.empty()) {
            try {
                csv = std::make_unique<sim::CsvLog>(options.log);
            } catch (const std::exception &e) {
                return !fail(e.what());
            }
            simulation.recorder.addSink(*csv);
        }
        if (!options.plot.empty()) {
            try {
                plot = std::make_unique<sim::PlotLog>(options.plot, simulation.model.name,
                                                      sim::PlotWindow{options.from, options.to});
            } catch (const std::exception &e) {
                return !fail(e.what());
            }
            simulation.recorder.addSink(*plot);
        }
        return true;
    }

    // False when one of them could not be written (the message given).
    bool finish(const SimOptions &options, double lastTime) {
        std::vector<std::string> failures;
        if (csv && !csv->ok()) failures.push_back(csv->error());
        if (plot) failures.push_back(plot->write(lastTime));
        if (!options.portLog.empty()) failures.push_back(sim::writePortLog(options.portLog));
        bool ok = true;
        for (const std::string &f : failures)
            if (!f.empty()) {
                say(f);
                ok = false;
            }
        return ok;
    }

    // "; log.csv holds the 3 steps before it", or empty when nothing was asked for.
    static std::string kept(const SimOptions &options, long long steps) {
        std::vector<std::string> files;
        for (const std::string *f : {&options.log, &options.plot, &options.portLog})
            if (!f->empty()) files.push_back(*f);
        if (files.empty()) return {};
        std::string list;
        for (const std::string &f : files) list += (list.empty() ? "" : ", ") + f;
        return "; " + list + (files.size() == 1 ? " holds" : " hold") + " the " +
               plural(steps, "step") + " before it";
    }
};

}  // namespace

int runSim(const SimOptions &options, Loader &loader) {
    live::ServeAddress serveAt;
    std::string badServe;
    if (!options.serve.empty() && !live::parseServeAddress(options.serve, serveAt, badServe)) return fail(badServe);
    std::optional<model::Model> read = model::readModelOrReport(options.model);
    if (!read) return 1;
    const model::Model &m = *read;
    if (options.describe) return describeModel(options, m, loader);
    const long long steps = stepCount(options, m);
    if (steps == 0 || !checkWindow(options, static_cast<double>(steps - 1) * m.step) || !prepareBoard(options, m))
        return 1;

    std::unique_ptr<sim::Simulation> simulation = sim::setUpOrReport(m, loader);
    if (!simulation) return 1;
    Outputs outputs;
    if (!outputs.open(options, *simulation)) return 1;

    // The live page: its parameters bound to the set-up model, its changes taken by the run.
    sim::ChangeQueue changes;
    std::unique_ptr<live::LiveRun> live;
    if (!options.serve.empty()) {
        std::string failure;
        try {
            tuning::ParameterVector parameters = tuning::parameterVector(m);
            std::vector<tuning::Slot> slots = tuning::bindParameters(*simulation, parameters);
            std::string problem;
            std::vector<std::string> titles = live::parameterTitles(loader, m, parameters, problem);
            if (!problem.empty()) say(problem);
            live = live::LiveRun::start(serveAt, *simulation, std::move(parameters), std::move(titles), std::move(slots),
                                        changes, failure);
        } catch (const model::ModelError &e) {
            report(e.messages());
            return 1;
        }
        if (!live) return fail(failure);
        say("live page: " + live->url());
    }
    const bool paced = options.realtime || live;

    std::optional<sim::Pacer> pacer;
    std::optional<sim::RealtimeThread> realtimeThread;
    if (paced) {
        pacer.emplace(m.step);
        realtimeThread.emplace();
        say("realtime: " + realtimeThread->statement());
    }
    const double span = static_cast<double>(steps - 1) * m.step;
    sim::Progress progress(steps, m.step, isatty(STDERR_FILENO) && (paced ? span > 1 : steps > 100000),
                           paced ? 1 : 256);
    const bool simulatedBoard = options.board == "sim";
    sim::RunOptions run;
    run.steps = steps;
    run.stopRequested = &interrupted;
    if (live) run.changes = &changes;
    run.beforeStep = [&](long long k, double time) {
        if (pacer) pacer->wait(k);
        if (simulatedBoard) sim::setBoardTime(time);
    };
    run.afterStep = [&](long long k) {
        if (pacer) pacer->done(k);
        progress.tick(k);
        if (outputs.csv && progress.due()) outputs.csv->flush();
        if (live) {
            live->afterStep(pacer->overruns());
            // Stop on the page ends the run as Ctrl-C does.
            if (live->stopRequested()) interrupted = 1;
        }
        return !outputs.csv || outputs.csv->ok();
    };
    // The blocks' own notes say "Hardware Access Enabled" on the simulated board too.
    if (simulatedBoard && blocks::Catalog(loader).reachesIoPorts(m, say))
        say("the PC-bus blocks reach the simulated board; --board hw for the real ports");
    const InterruptCatcher catcher;
    sim::Runner runner(*simulation);
    sim::RunResult result = runner.run(run);
    realtimeThread.reset();
    if (live) live->stop();
    progress.finish();
    report(result.messages);

    if (pacer) say("realtime: " + pacer->report(result.stepsDone));
    const double lastTime = static_cast<double>(std::max(result.stepsDone - 1, 0LL)) * m.step;
    bool written = outputs.finish(options, lastTime);
    const std::string done = std::to_string(result.stepsDone) + " of " + plural(steps, "step");
    switch (result.outcome) {
    case sim::RunResult::Outcome::completed:
        if (!written) return 1;
        if (interrupted) {
            // After the last step: there was nothing left to stop, and the outputs are whole.
            say("interrupted after " + done + Outputs::kept(options, result.stepsDone));
            return kExitInterrupted;
        }
        say(quotedText(m.name, "") + ": " + plural(result.stepsDone, "step") + ", t = 0 to " +
            sim::formatTime(lastTime) + " s");
        return 0;
    case sim::RunResult::Outcome::failed:
        say("the run failed after " + done + Outputs::kept(options, result.stepsDone));
        return 1;
    case sim::RunResult::Outcome::interrupted:
        if (!interrupted) return 1;  // a log that could not be written, said above
        say("interrupted after " + done + Outputs::kept(options, result.stepsDone));
        return kExitInterrupted;
    }
    return 1;
}

}  // namespace hostsim
