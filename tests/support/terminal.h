// Runs a program with its standard error on a terminal (a pseudo-terminal that the
// test reads), for what a program shows only there: progress lines and bars.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace hostsim {

// Which of the program's streams are the terminal.
enum class OnTerminal {
    error,              // standard error; standard output is a pipe
    outputAndError,     // both, as in an interactive shell
};

// As runProcess, but standard error (and standard output, when told) is a terminal
// whose output (the bytes as the program wrote them, without line-end translation)
// comes back in err; standard input is empty. A program still running after
// timeLimitSeconds is killed and reported as hung.
ProcessResult runWithTerminal(const std::string &path, const std::vector<std::string> &argv,
                              const std::string &workDir, const Environment &extra, int timeLimitSeconds,
                              OnTerminal streams = OnTerminal::error);

}  // namespace hostsim
