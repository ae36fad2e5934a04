// Replacing the host executable with the one in "veltrane.521" while carrying its
// four regions over, with a backup that is put back when anything goes wrong.
#pragma once

#include "installer/installation.h"

namespace mendkit {

// installed holds the region offsets of the installed executable's version. Returns
// only when the new executable is in place with the regions written into it; every
// failure ends the program through exitWithError: codes 1 to 3 while the regions are
// read and 4 when no backup can be made, with nothing changed; code 10 after the
// restore for any failure once the backup is made.
void updateHostExecutable(const RegionOffsets &installed);

}  // namespace mendkit
