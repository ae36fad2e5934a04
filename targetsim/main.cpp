// tgtsim: a real-time target for the external-mode link, run on the host.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "targetsim/model_target.h"
#include "targetsim/options.h"
#include "targetsim/target.h"

// Parses the command line, opens the message log and hands over to one of two runs: runModel when
// a model is named, otherwise a Target that listens and serves on this thread. Status 2 means a
// refused command line, 1 a log, listen or memory failure or another exception; otherwise the
// run's own result is returned. The usage text goes to standard error after a mistake, to standard
// output when asked for.
int main(int argc, char **argv) {
    tgtsim::Options options;
    std::string error;
    if (!tgtsim::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tgtsim: %s\n%s", error.c_str(), tgtsim::usage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(tgtsim::usage().c_str(), stdout);
        return 0;
    }
    // A client that goes away is an error return of send, not the end of the target.
    std::signal(SIGPIPE, SIG_IGN);

    std::FILE *log = stdout;
    if (!options.logPath.empty()) {
        log = std::fopen(options.logPath.c_str(), "w");
        if (!log) {
            std::perror(("tgtsim: cannot open log file " + options.logPath).c_str());
            return 1;
        }
    }
    try {
        if (!options.model.empty()) return tgtsim::runModel(options, log);
        tgtsim::Target target(options, log, {});
        if (!target.listen(error)) {
            std::fprintf(stderr, "tgtsim: %s\n", error.c_str());
            return 1;
        }
        // Printed only once listen() has succeeded, since a parent process may take the line as
        // the sign to connect. Standard output is buffered in full on a pipe, so without the flush
        // the line would wait there while serve() runs.
        if (options.printPort) {
            std::printf("%d\n", target.port());
            std::fflush(stdout);
        }
        return target.serve();
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "tgtsim: not enough memory for %ld parameters\n", options.params);
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tgtsim: %s\n", e.what());
        return 1;
    }
}
