// Runs a program with its standard error on a terminal (a pseudo-terminal that the
// test reads), for what a program shows only there: progress lines and bars.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace hostsim {

// As runProcess, but standard error is a terminal whose output (the bytes as the
// program wrote them, without line-end translation) comes back in err; standard
// input is empty. A program still running after timeLimitSeconds is killed and
// reported as hung.
ProcessResult runWithTerminal(const std::string &path, const std::vector<std::string> &argv,
                              const std::string &workDir, const Environment &extra, int timeLimitSeconds);

}  // namespace hostsim
