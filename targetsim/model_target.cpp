// The run of tgtsim --model: set-up, outputs, the serving thread, the paced run, and
// the reports at its end.
#include "targetsim/model_target.h"

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostsim/live/live_run.h"
#include "hostsim/model/reader.h"
#include "hostsim/model/report.h"
#include "hostsim/sim/board.h"
#include "hostsim/sim/csv_log.h"
#include "hostsim/sim/output_thread.h"
#include "hostsim/sim/port_log.h"
#include "hostsim/sim/realtime.h"
#include "hostsim/sim/rt_thread.h"
#include "hostsim/sim/runner.h"
#include "hostsim/tuning/binding.h"
#include "hostsim/tuning/model_tuning.h"
#include "targetsim/target.h"

namespace tgtsim {

namespace {

namespace sim = hostsim::sim;
namespace tuning = hostsim::tuning;

// What the blocks print reaches the message log this often.
constexpr double kFlushSeconds = 0.5;
// The message log reports the run's figures this often.
constexpr double kReportSeconds = 10;

volatile std::sig_atomic_t stopSignal = 0;

void onStop(int signal) { stopSignal = signal; }

// SIGINT or SIGTERM ends the run after the step in progress.
void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Both to standard error and to the message log (which may be standard output).
void say(std::FILE *log, const std::string &line) {
    std::fprintf(stderr, "tgtsim: %s\n", line.c_str());
    if (log != stderr) {
        flockfile(log);
        std::fprintf(log, "tgtsim: %s\n", line.c_str());
        std::fflush(log);
        funlockfile(log);
    }
}

// What the blocks printed, into the message log.
void passOutput(std::FILE *log) {
    const std::string printed = hostsim::takeOutput();
    if (printed.empty()) return;
    flockfile(log);
    std::fputs(printed.c_str(), log);
    std::fflush(log);
    funlockfile(log);
}

// Steps in `seconds` of the model's time, at least 1.
long long stepsIn(double seconds, double step) {
    const double n = seconds / step;
    return n < 1 ? 1 : n > 1e12 ? 1000000000000LL : static_cast<long long>(n);
}

}  // namespace

int runModel(Options &options, std::FILE *log) {
    std::optional<hostsim::model::Model> read;
    try {
        read.emplace(hostsim::model::readModel(options.model));
    } catch (const hostsim::model::ModelError &e) {
        for (const std::string &m : e.messages()) std::fprintf(stderr, "%s\n", m.c_str());
        return 1;
    }
    const hostsim::model::Model &m = *read;
    long long steps = LLONG_MAX;  // until stopped
    if (options.stop) {
        if (*options.stop / m.step > 1e12) {
            say(log, "a run to " + hostsim::formatNumber(*options.stop) + " s in steps of " +
                         hostsim::formatNumber(m.step) + " s has too many steps");
            return 1;
        }
        steps = sim::stepsThrough(*options.stop, m.step);
    }
    if (std::string failure = sim::selectBackend(options.board); !failure.empty()) {
        say(log, failure);
        return 1;
    }
    const bool simulatedBoard = options.board == "sim";
    // The port log starts before the set-up, as veltrane sim's does.
    if (simulatedBoard) sim::configureBoard(m, !options.portLog.empty());
    std::unique_ptr<sim::PortLogFile> portLog;
    try {
        if (!options.portLog.empty()) portLog = std::make_unique<sim::PortLogFile>(options.portLog);
    } catch (const std::exception &e) {
        say(log, e.what());
        return 1;
    }

    // The plug-ins stay loaded for the whole run.
    hostsim::Loader loader({hostsim::executableDir()});
    tuning::TunableModel model;
    try {
        model = tuning::setUpTunable(m, loader);
    } catch (const hostsim::model::ModelError &e) {
        passOutput(log);
        for (const std::string &message : e.messages()) std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    passOutput(log);
    sim::Simulation &simulation = *model.simulation;
    options.checksum = model.checksum;
    options.params = static_cast<long>(model.parameters.size());
    ModelParameters named;
    named.name = m.name;
    for (const tuning::Parameter &p : model.parameters) {
        named.names.push_back(p.name);
        named.values.push_back(p.value);
    }

    // Before the run, a failure still ends the set-up: its end calls release what the
    // blocks allocated.
    auto giveUp = [&](const std::string &why) {
        say(log, why);
        for (const std::string &message : tuning::endSetUp(simulation)) say(log, message);
        return 1;
    };
    if (model.parameters.size() > static_cast<std::size_t>(kMaxParams))
        return giveUp(m.file + ": its " + std::to_string(model.parameters.size()) +
                      " tunable parameters are more than tgtsim holds (" + std::to_string(kMaxParams) + ")");
    std::unique_ptr<sim::CsvLog> csv;
    try {
        if (!options.csv.empty()) csv = std::make_unique<sim::CsvLog>(options.csv);
    } catch (const std::exception &e) {
        return giveUp(e.what());
    }
    // The files are written on a thread of their own: a step only hands its samples
    // and port accesses over, and never waits on a disk.
    sim::OutputThread outputs(csv.get(), portLog.get());
    if (csv || portLog) simulation.recorder.addSink(outputs);

    sim::ChangeQueue changes;
    ModelLink link{changes, model.slots};
    Target target(options, log, std::move(named), &link);
    std::string error;
    if (!target.listen(error)) return giveUp(error);
    // The live page: its changes and the downloads' are the same queue's, and each
    // tells the other's copy of the vector.
    std::unique_ptr<hostsim::live::LiveRun> live;
    if (!options.serve.empty()) {
        hostsim::live::ServeAddress where;
        hostsim::live::parseServeAddress(options.serve, where, error);  // checked with the options
        std::string problem;
        std::vector<std::string> titles = hostsim::live::parameterTitles(loader, m, model.parameters, problem);
        if (!problem.empty()) say(log, "tgtsim: " + problem);
        live = hostsim::live::LiveRun::start(where, simulation, model.parameters, std::move(titles), std::move(model.slots),
                                            changes, error,
                                            [&target](std::size_t k, double v) { target.noteChanged(k, v); });
        if (!live) return giveUp(error);
        link.applied = [&live](std::size_t k, double v, long long step) { live->noteApplied(k, v, step); };
        // On standard error only: the token is in no log.
        std::fprintf(stderr, "tgtsim: live page: %s\n", live->url().c_str());
    }
    if (options.printPort) {
        std::printf("%d\n", target.port());
        std::fflush(stdout);
    }

    // The stop signals go to the stepping thread: the serving thread blocks them.
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    std::thread serving([&target] { target.serve(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    catchStopSignals();

    sim::Pacer pacer(m.step);
    // The stepping thread (this one) as real-time as the process may make it.
    const sim::RealtimeThread realtimeThread;
    say(log, "realtime: " + realtimeThread.statement());
    const long long flushEvery = stepsIn(kFlushSeconds, m.step), reportEvery = stepsIn(kReportSeconds, m.step);
    sim::RunOptions run;
    run.steps = steps;
    run.stopRequested = &stopSignal;
    run.changes = &changes;
    run.beforeStep = [&](long long k, double time) {
        pacer.wait(k);
        if (simulatedBoard) sim::setBoardTime(time);
    };
    run.afterStep = [&](long long k) {
        pacer.done(k);
        outputs.takePortAccesses();
        if (live) {
            live->afterStep(pacer.overruns());
            if (live->stopRequested()) return false;
        }
        if (k == 0 || (k + 1) % flushEvery == 0) passOutput(log);
        if ((k + 1) % reportEvery == 0) {
            target.logLine("tgtsim: at t=%s s: %lld steps; %s", sim::formatTime(static_cast<double>(k) * m.step).c_str(),
                           k + 1, pacer.report(k + 1).c_str());
            std::fflush(log);
        }
        return !outputs.failed();
    };
    sim::Runner runner(simulation);
    const sim::RunResult result = runner.run(run);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    target.stop();
    serving.join();
    if (live) live->stop();
    passOutput(log);

    const std::string outputFailure = outputs.error();
    for (const std::string &message : result.messages) say(log, message);
    if (!outputFailure.empty()) say(log, outputFailure);
    say(log, "realtime: " + pacer.report(result.stepsDone));
    const double last = static_cast<double>(result.stepsDone > 0 ? result.stepsDone - 1 : 0) * m.step;
    const std::string span = hostsim::model::plural(result.stepsDone, "step") + ", t = 0 to " + sim::formatTime(last) + " s";
    switch (result.outcome) {
    case sim::RunResult::Outcome::completed:
        say(log, m.name + ": " + span);
        return outputFailure.empty() ? 0 : 1;
    case sim::RunResult::Outcome::interrupted:
        if (live && live->stopRequested()) {
            say(log, m.name + ": stopped from the live page after " + span);
            return 0;
        }
        if (stopSignal) {
            say(log, m.name + ": stopped by " + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") + " after " + span);
            return 0;
        }
        say(log, m.name + ": the run ended after " + span + ": an output could not be written");
        return 1;
    case sim::RunResult::Outcome::failed:
        say(log, m.name + ": the run failed after " + span);
        return 1;
    }
    return 1;
}

}  // namespace tgtsim
