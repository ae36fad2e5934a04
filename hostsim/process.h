// Runs a program and collects what it printed, for tests of whole commands.
#pragma once

#include <string>
#include <vector>

namespace hostsim {

struct ProcessResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;   // standard output
    std::string err;   // standard error
};

// argv[0] is the program's path; no shell is involved. Standard input is empty.
ProcessResult runProcess(const std::vector<std::string> &argv, const std::string &workDir = "");

}  // namespace hostsim
