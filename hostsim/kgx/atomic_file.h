// Writes a whole file or nothing: the text goes into a temporary file in the same
// folder (one without a name where the file system allows), which is flushed to the
// disk and then takes the target's name in one step. A failure, or a process killed on
// the way, leaves whatever the target was before and no temporary file.
#pragma once

#include <string>

namespace hostsim::kgx {

// The failure text ("cannot write out.kgx: No space left on device"), or empty.
std::string writeWholeFile(const std::string &path, const std::string &text);

}  // namespace hostsim::kgx
