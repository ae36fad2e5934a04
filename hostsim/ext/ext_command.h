// veltrane ext MODEL: tunes a running target from the model in external mode, through
// the tgtlink plug-in: connect (with the checksum handshake), download the changed
// (--set) or named (--download) parameters, all of them when none is, and close.
// --interactive keeps the connection open for commands read from standard input.
// --list prints the model's checksum and parameter vector and connects to nothing.
// Exit status 0 only when every action succeeded.
#pragma once

#include <string>
#include <vector>

#include "hostsim/ext/link_session.h"
#include "hostsim/runtime/runtime.h"

namespace hostsim::ext {

struct ExtOptions {
    std::string model;
    Target target;
    std::vector<std::string> set;       // NAME=VALUE
    std::vector<std::string> download;  // NAME
    bool interactive = false;
    bool list = false;
};

int runExt(const ExtOptions &options, Loader &loader);

}  // namespace hostsim::ext
