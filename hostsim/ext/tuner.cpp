// The tuner's actions and their reports.
#include "hostsim/ext/tuner.h"

#include <algorithm>
#include <iostream>

#include "hostsim/ext/explain.h"
#include "hostsim/ext/parameter_names.h"
#include "hostsim/model/report.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::ext {

namespace {

using model::plural;

void said(const std::string &line) { std::cout << "veltrane: " << line << std::endl; }

}  // namespace

// values_ is declared before session_, so it already exists, though still empty, when session_ is
// built with it. The body then fills it in the order of tuning_.parameters, so one index serves
// both.
Tuner::Tuner(const model::Model &m, tuning::TunableModel &tuning, Plugin &link, Target target)
    : model_(m), tuning_(tuning), session_(link, tuning_.checksum, values_, std::move(target)) {
    for (const tuning::Parameter &p : tuning_.parameters) values_.push_back(p.value);
}

// Standard output is flushed first, so that a failure follows the lines printed before it when
// both streams go to one terminal.
void Tuner::failed(const std::string &what, const ActionResult &r) const {
    std::cout.flush();
    std::cerr << "veltrane: " << what << " failed: " << explain(r.message, session_.target()) << std::endl;
}

bool Tuner::connect() {
    const ActionResult r = session_.connect();
    if (!r.ok) {
        failed("connect to " + session_.target().text(), r);
        // The connection can exist although the handshake failed; close() then gives it up and
        // prints its own outcome. The result stays false whatever close() returns.
        if (!r.raised && connectionMade(r.message)) close();
        return false;
    }
    said("connected to " + session_.target().text() + "; the target runs this build of model " +
         quotedText(model_.name, "\"") + " (checksum " + tuning::checksumText(tuning_.checksum) + ")");
    return true;
}

// Only values that differ from those in the host's set-up are applied: with indices 0, 1, 2 and a
// new value at 1 alone, change holds one assignment. A NaN compares unequal to everything, so it
// is included each time.
std::string Tuner::check(const std::vector<std::size_t> &indices) {
    std::vector<sim::Assignment> change;
    for (std::size_t k : indices) {
        const tuning::Slot &slot = tuning_.slots[k];
        if (*slot.where != values_[k]) change.push_back({slot.block, slot.where, values_[k]});
    }
    return sim::applyValues(change, saved_);
}

bool Tuner::download(const std::vector<std::size_t> &indices) {
    std::vector<int32_t> list;
    for (std::size_t k : indices) list.push_back(static_cast<int32_t>(k));
    const std::string what = "download of " + plural(list.size(), "parameter") + " to " + session_.target().text();
    // A refused value returns before the link is used, with changed_ as it was.
    if (const std::string refusal = check(indices); !refusal.empty()) {
        std::cout.flush();
        std::cerr << "veltrane: " << what << " not sent: " << model_.file << ": " << refusal << std::endl;
        return false;
    }
    const ActionResult r = session_.download(list);
    if (!r.ok) {
        failed(what, r);
        return false;
    }
    std::string report = "downloaded " + plural(list.size(), "parameter") + " to " + session_.target().text();
    if (tuning_.parameters.empty()) report += " (the model has no tunable parameter)";
    said(report + (list.empty() ? "" : ":"));
    for (std::size_t k : indices)
        std::cout << "  " << tuning_.parameters[k].name << " = " << formatNumber(values_[k]) << "\n";
    std::cout.flush();
    // Reached only after success: a failed download keeps its indices marked for the next one.
    // With changed_ holding 3, 1 and a download of 1, changed_ becomes 3.
    std::erase_if(changed_,
                  [&](std::size_t k) { return std::find(indices.begin(), indices.end(), k) != indices.end(); });
    return true;
}

bool Tuner::close() {
    const ActionResult r = session_.close();
    if (!r.ok) {
        failed("close of the connection to " + session_.target().text(), r);
        return false;
    }
    std::string report = "closed the connection to " + session_.target().text();
    if (!r.message.empty()) report += " (" + explain(r.message, session_.target()) + ")";
    said(report);
    return true;
}

std::optional<std::size_t> Tuner::find(const std::string &name) const {
    const Lookup found = lookUp(model_, tuning_.parameters, name);
    if (!found.index) {
        std::cout.flush();
        std::cerr << "veltrane: " << quotedText(name, "") << ": " << found.problem << std::endl;
    }
    return found.index;
}

// index must be below values_.size(). Nothing is sent here. Setting 2, then 0, then 2 again leaves
// changed_ as 2, 0, and going back to the old value does not unmark it.
void Tuner::set(std::size_t index, double value) {
    values_[index] = value;
    if (std::find(changed_.begin(), changed_.end(), index) == changed_.end()) changed_.push_back(index);
}

// Returned by value, so download() can erase from changed_ while it still searches the list it was
// given.
std::vector<std::size_t> Tuner::changedOrAll() const {
    if (!changed_.empty()) return changed_;
    std::vector<std::size_t> all(values_.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
    return all;
}

void Tuner::list(std::ostream &out) const {
    out << "model " << quotedText(model_.name, "\"") << ", checksum " << tuning::checksumText(tuning_.checksum) << ", "
        << plural(values_.size(), "tunable parameter") << (values_.empty() ? "" : ":") << "\n";
    for (std::size_t k = 0; k < values_.size(); ++k) {
        const bool changed = std::find(changed_.begin(), changed_.end(), k) != changed_.end();
        // titles_ may be unset or shorter than values_, hence the bound before the lookup.
        out << (changed ? "* " : "  ") << "[" << k << "] " << tuning_.parameters[k].name << " = "
            << formatNumber(values_[k]) << (k < titles_.size() && !titles_[k].empty() ? "  " + titles_[k] : "")
            << "\n";
    }
    out.flush();
}

}  // namespace hostsim::ext
