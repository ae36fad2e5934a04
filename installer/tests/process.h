// Runs a program in a chosen directory and collects what it printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mendkit_test {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the program at path with argv (argv[0] included, so a test chooses the start
// name) in workDir, with this process's environment plus extra. Standard input is
// empty. No shell is involved.
ProcessResult runProcess(const std::string &path, const std::vector<std::string> &argv,
                         const std::string &workDir, const Environment &extra = {});

}  // namespace mendkit_test
