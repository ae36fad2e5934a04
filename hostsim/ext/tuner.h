// The model's parameter vector as the user tunes it, and the link session that sends
// it: each action's outcome reported in words (on standard output when it
// succeeded, on standard error when it failed), the values changed since the last
// download kept as the next download's list.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/ext/link_session.h"
#include "hostsim/model/model.h"
#include "hostsim/tuning/model_tuning.h"

namespace hostsim::ext {

class Tuner {
public:
    Tuner(const model::Model &m, const tuning::ModelTuning &tuning, Plugin &link, Target target);

    // Connects; a handshake that fails after the connection was made is followed by
    // the close, which releases what the link kept.
    bool connect();
    // Downloads the parameters at these vector indices, in this order.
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

    const model::Model &model_;
    tuning::ModelTuning tuning_;
    std::vector<double> values_;
    LinkSession session_;
    std::vector<std::size_t> changed_;
    std::vector<std::string> titles_;
};

}  // namespace hostsim::ext
