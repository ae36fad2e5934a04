// An installation tree with a host executable of one version, the real extractor and
// a good "veltrane.521" (a 5.2.1 executable and a new help file), as the host-update
// tests start from.
#pragma once

#include <string>

#include "installer/tests/install_tree.h"
#include "installer/tests/transcript.h"

namespace mendkit_test {

inline constexpr const char *kNewHelpPath = "help/whatsnew.txt";

struct HostTree {
    explicit HostTree(Version installed);

    // A "veltrane.521" holding these entries in place of the good ones.
    void replaceArchive(const Entries &entries) const;

    InstallTree tree;
    Version installedVersion;
    std::string installedImage;  // what bin/veltrane.exe holds before the run
    std::string newImage;        // the executable in "veltrane.521"
};

}  // namespace mendkit_test
