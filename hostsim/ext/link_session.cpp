// The ExternalSim record and the link's entry calls.
#include "hostsim/ext/link_session.h"

namespace hostsim::ext {

namespace {

// Packs the checksum, the parameter vector and a list of indices into one record, passes it to the
// link and reads the status and text back from it. The three public actions differ just in the
// action bits and the list. The record is cleared for each call, so no earlier outcome shows
// through.
constexpr int kExternalModeCall = -1;  // the left-hand count of an external-mode call

// Trimming matters to callers that compare the start of the text. The argument must be a
// zero-terminated string, not null.
std::string oneLine(const char *text) {
    std::string out;
    for (const char *c = text; *c; ++c) out += *c == '\n' ? ' ' : *c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

}  // namespace

LinkSession::LinkSession(Plugin &link, const tuning::Checksum &checksum, const std::vector<double> &values,
                         Target target)
    : link_(link), checksum_(checksum), values_(values), target_(std::move(target)),
      name_(makeText(target_.name)), verbosity_(makeScalar(target_.verbose ? 1 : 0)),
      port_(makeScalar(target_.port)) {}

ActionResult LinkSession::act(uint32_t action, const std::vector<int32_t> &indices) {
    record_ = ExternalSim{};
    record_.recordSize = static_cast<int32_t>(sizeof(ExternalSim));
    record_.actionBits = action;
    record_.checksum = checksum_.data();
    record_.paramCount = static_cast<int32_t>(values_.size());
    // Points at the caller's vector without a copy, so values changed between two actions are seen
    // by the next.
    record_.paramValues = values_.empty() ? nullptr : values_.data();
    record_.downloadCount = static_cast<int32_t>(indices.size());
    record_.downloadIndices = indices.empty() ? nullptr : indices.data();
    // The record stands in the place of the left-hand list.
    hxArray **plhs = reinterpret_cast<hxArray **>(&record_);
    const hxArray *prhs[3] = {name_.get(), verbosity_.get(), port_.get()};
    const CallResult r = link_.call(kExternalModeCall, plhs, 3, prhs);
    // Here the record is not read: the error text comes from the call result.
    if (!r.ok) return {false, "tgtlink refused the call: " + oneLine(r.error.c_str()), true};
    // Ends the text inside its array, even if the link filled it to the last byte.
    record_.message[EXTSIM_MESSAGE_SIZE - 1] = '\0';
    return {record_.status == 0, oneLine(record_.message)};
}

ActionResult LinkSession::connect() { return act(EXTSIM_ACTION_CONNECT, {}); }

ActionResult LinkSession::download(const std::vector<int32_t> &indices) { return act(EXTSIM_ACTION_DOWNLOAD, indices); }

ActionResult LinkSession::close() { return act(EXTSIM_ACTION_CLOSE, {}); }

}  // namespace hostsim::ext
