// Writes a whole file or nothing: the text goes into a temporary file in the same
// folder, which is flushed to the disk and then renamed over the target. A failure
// removes the temporary file and leaves whatever the target was before.
#pragma once

#include <string>

namespace hostsim::kgx {

// The failure text ("cannot write out.kgx: No space left on device"), or empty.
std::string writeWholeFile(const std::string &path, const std::string &text);

}  // namespace hostsim::kgx
