// Replacing the host executable with the one in "veltrane.521" while carrying its
// four regions over, with a backup that is put back when anything goes wrong.
#pragma once

#include "installer/installation.h"

namespace mendkit {

// installed holds the region offsets of the installed executable's version. Returns
// only when the new executable is in place with the regions written into it; every
// failure ends the program through exitWithError: kErrorOpenCurrent to
// kErrorReadCurrent while the regions are read and kErrorNoBackup when no backup can
// be made, with nothing changed; kErrorRestored after the restore for any failure once
// the backup is made.
void updateHostExecutable(const RegionOffsets &installed);

}  // namespace mendkit
