// mendkit's main flow: log, banner, the host's version by its executable's size,
// the host update, then the packages.
#pragma once

namespace mendkit {

// Runs the installer in the current directory; returns the exit status when the run
// reaches its end, kExitDone or kExitPackageFailed (installation.h); error exits end
// the process from within.
int run(int argc, char **argv);

}  // namespace mendkit
