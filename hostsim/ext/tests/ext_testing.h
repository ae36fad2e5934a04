// veltrane ext run as a user runs it, with a standard input of the test's choosing
// and a bound on its time: a run that has not ended after kRunSeconds is killed and
// reported as hung, so that no test waits forever on a command that hangs.
#pragma once

#include <string>
#include <vector>

#include "hostsim/sim/tests/sim_testing.h"
#include "tests/support/process.h"

namespace exttest {

constexpr int kRunSeconds = 60;

using Run = hostsim::ProcessResult;

// veltrane ext MODEL ARGS... with standard input `input`.
inline Run ext(const std::string &model, std::vector<std::string> args, const std::string &input = "") {
    std::vector<std::string> argv = {simtest::veltranePath(), "ext", model};
    argv.insert(argv.end(), args.begin(), args.end());
    return hostsim::runProcess(argv[0], argv, "", {}, input, kRunSeconds);
}

}  // namespace exttest
