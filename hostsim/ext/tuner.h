// The model's parameter vector as the user tunes it, and the link session that sends
// it: each action's outcome reported in words (on standard output when it
// succeeded, on standard error when it failed), the values changed since the last
// download kept as the next download's list. Before a download the values go to the
// host's own set-up of the model, whose blocks re-check them as the target's will: a
// value a block refuses is reported with the block's message and never sent.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/ext/link_session.h"
#include "hostsim/model/model.h"
#include "hostsim/tuning/binding.h"

namespace hostsim::ext {

class Tuner {
public:
    // tuning: the model set up by this host, kept for the checks; it must outlive the tuner.
    Tuner(const model::Model &m, tuning::TunableModel &tuning, Plugin &link, Target target);

    // Connects; a handshake that fails after the connection was made is followed by
    // the close, which releases what the link kept.
    bool connect();
    // Downloads the parameters at these vector indices, in this order, once the
    // blocks have accepted their values.
    bool download(const std::vector<std::size_t> &indices);
    bool close();

    // The vector index of a name; none, with the problem reported, when it has none.
    std::optional<std::size_t> find(const std::string &name) const;
    void set(std::size_t index, double value);
    // What a download sends when the user names nothing: the values changed since
    // the last download, in the order they were first changed, or else all of them.
    std::vector<std::size_t> changedOrAll() const;
    // Every parameter with its index and value; a '*' marks one changed since the
    // last download.
    void list(std::ostream &out) const;
    // What each parameter stands for ("Initial Output"), by vector index, for list.
    void setTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }

private:
    void failed(const std::string &what, const ActionResult &r) const;
    // The values at these indices into the host's set-up; the refusal, or empty.
    std::string check(const std::vector<std::size_t> &indices);

    const model::Model &model_;
    tuning::TunableModel &tuning_;
    std::vector<double> saved_;
    std::vector<double> values_;
    LinkSession session_;
    std::vector<std::size_t> changed_;
    std::vector<std::string> titles_;
};

}  // namespace hostsim::ext
