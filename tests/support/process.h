// Runs a program and collects what it printed, for tests of whole commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hostsim {

struct ProcessResult {
    int status = -1;    // exit status, or 128 + signal number
    std::string out;    // standard output
    std::string err;    // standard error
    bool hung = false;  // killed when its time limit ran out
};

// Variables added to (or replacing those of) this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the program at path with argv (argv[0] included, so a caller chooses the start
// name), in workDir when it is not empty, with this process's environment plus extra.
// Standard input reads `input`, then ends. With a time limit (seconds, 0 for none), a
// program still running when it runs out is killed and reported as hung. No shell is
// involved. Throws std::runtime_error when no process can be started.
ProcessResult runProcess(const std::string &path, const std::vector<std::string> &argv,
                         const std::string &workDir = "", const Environment &extra = {},
                         const std::string &input = "", int timeLimitSeconds = 0);

// A program started and not yet waited for, so that a test can act on it while it
// runs (send it a signal). Its output is collected by finishProcess, which waits
// for it to end (killing it as runProcess does once timeLimitSeconds have passed); a
// program that prints more than a pipe holds blocks until then.
struct RunningProcess {
    int pid = -1;
    int out = -1, err = -1;  // read ends of its standard output and error
};
RunningProcess startProcess(const std::string &path, const std::vector<std::string> &argv,
                            const std::string &workDir = "", const Environment &extra = {},
                            const std::string &input = "");
ProcessResult finishProcess(RunningProcess &process, int timeLimitSeconds = 0);

// The same with argv[0] as the program's path.
inline ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &workDir = "") {
    return runProcess(argv.at(0), argv, workDir);
}

}  // namespace hostsim
