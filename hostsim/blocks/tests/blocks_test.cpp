// veltrane blocks, and the descriptions behind it, as a user sees them.
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

hostsim::ProcessResult veltrane(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VA_BIN_DIR) + "/veltrane");
    return hostsim::runProcess(args);
}

}  // namespace
