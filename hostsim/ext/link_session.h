// One external-mode session with a running target through the tgtlink plug-in: the
// ExternalSim record built from the model's checksum and parameter vector, and one
// entry call per action (connect, download, close), so that each action's outcome
// stands on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extlink/wire.h"
#include "host/extsim.h"
#include "hostsim/runtime/runtime.h"
#include "hostsim/tuning/checksum.h"

namespace hostsim::ext {

// Where the target is, as the link's right-hand arguments give it.
struct Target {
    std::string name = "localhost";  // network name or address
    int port = extlink::kDefaultPort;
    bool verbose = false;  // the link prints its progress lines
    std::string text() const { return name + " port " + std::to_string(port); }
};

struct ActionResult {
    bool ok = false;
    std::string message;  // the link's text (line breaks made blanks), or empty
    bool raised = false;  // the link refused the call itself (plxErrMsgTxt): no action ran
};

class LinkSession {
public:
    // values is the parameter vector the downloads read; it must outlive the session.
    LinkSession(Plugin &link, const tuning::Checksum &checksum, const std::vector<double> &values, Target target);
    LinkSession(const LinkSession &) = delete;
    LinkSession &operator=(const LinkSession &) = delete;

    // Connect and handshake. The connect action downloads the record's list at once;
    // the session hands it an empty one, so the target is asked to answer a download
    // before any value is sent, and every value goes with a download action.
    ActionResult connect();
    ActionResult download(const std::vector<int32_t> &indices);
    // Always succeeds once the link was called; a message is then a note (a CLOSE the
    // target no longer took).
    ActionResult close();
    const Target &target() const { return target_; }

private:
    ActionResult act(uint32_t action, const std::vector<int32_t> &indices);

    Plugin &link_;
    tuning::Checksum checksum_;
    const std::vector<double> &values_;
    Target target_;
    ExternalSim record_{};
    ArrayPtr name_, verbosity_, port_;
};

}  // namespace hostsim::ext
