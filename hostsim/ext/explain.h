// The link's failure texts in a control engineer's words: what happened to the
// connection and what to do, with the link's own text after it.
#pragma once

#include <string>

#include "hostsim/ext/link_session.h"

namespace hostsim::ext {

// "the target runs another build of this model: ... (tgtlink: Model CHECKSUM
// mismatch, update target code image.)"
std::string explain(const std::string &linkMessage, const Target &target);

// Whether a failed connect got as far as a TCP connection (a handshake failure),
// which the close action then releases.
bool connectionMade(const std::string &linkMessage);

}  // namespace hostsim::ext
