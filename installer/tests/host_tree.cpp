/*
 * Fills a fresh installation tree on construction, packing its archive through the same
 * replaceArchive that tests call later to swap the entries.
 */
#include "installer/tests/host_tree.h"

namespace mendkit_test {

// An installed 5.2.1 image is built with 53, not the new image's 521, so the two calls differ even
// for equal versions.
HostTree::HostTree(Version installed)
    : installedVersion(installed),
      installedImage(executableImage(sizeOf(installed), installed == Version::v52 ? 52 : 53, installed)),
      newImage(executableImage(kSize521, 521, Version::v521)) {
    tree.write("bin/veltrane.exe", installedImage);
    tree.write("mendkit.log", kEarlierLog);
    tree.placeExtractor();
    replaceArchive({{"bin/veltrane.exe", newImage}, {kNewHelpPath, "what is new in 5.2.1\n"}});
}

void HostTree::replaceArchive(const Entries &entries) const {
    // Removed first, so no entry of the earlier archive can remain.
    if (tree.exists("veltrane.521")) tree.remove("veltrane.521");
    tree.makeArchive("veltrane.521", entries);
}

}  // namespace mendkit_test
