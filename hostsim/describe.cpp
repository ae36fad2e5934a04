// The set-up model in words, on standard output.
#include "hostsim/describe.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iostream>

#include "hostsim/blocks/catalog.h"
#include "hostsim/model/reader.h"
#include "hostsim/model/report.h"
#include "hostsim/tuning/model_tuning.h"

namespace hostsim {

namespace {

using model::plural;

// Turns a model that is set up but never run into text. describeModel first refuses options that
// belong to a run, then has the simulation built, derives the checksum and the parameter vector,
// and hands everything to describe, which prints the header, the block tables, the calls and the
// parameters in that order. The small helpers return strings instead of printing, because
// blockTable has to measure its cells before it writes the first line. Once the simulation exists,
// a DescriptionError does not skip endSetUp: both feed one list of problems, which decides the
// exit status.
std::string widths(const sim::Block &b, bool inputs) {
    const int n = inputs ? b.inputCount() : b.outputCount();
    if (n == 0) return "none";
    std::string text = "[";
    for (int p = 0; p < n; ++p)
        text += (p == 0 ? "" : " ") + std::to_string(inputs ? b.inputWidth(p) : b.outputWidth(p));
    return text + "]";
}

std::string seconds(long long steps, double step) { return formatNumber(static_cast<double>(steps) * step) + " s"; }

// The order of the tests matters: a called block's period is not looked at, and LLONG_MAX has to
// be caught before it could be printed as a count of steps. With period 5, offset 2 and a base
// step of 0.5 s, the text gives 2.5 s between runs and 1 s for the first one.
std::string timing(const sim::Timing &t, double step) {
    if (t.called) return "when called";
    if (t.period == LLONG_MAX) return "at the first step only";
    std::string text = t.period == 1 ? "every step" : "every " + plural(t.period, "step") + " (" + seconds(t.period, step) + ")";
    if (t.offset != 0) text += ", from step " + std::to_string(t.offset) + " (" + seconds(t.offset, step) + ")";
    return text;
}

// The sizes are unsigned, so they are compared before they are subtracted: 4 - 7 would wrap to a
// huge count of blanks. A text longer than the width comes back whole.
std::string padded(const std::string &s, std::size_t width) {
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// One line per block, in columns: name, what it is, input and output widths, timing.
void blockTable(const sim::Simulation &sim, const std::vector<const sim::Block *> &order, std::ostream &out) {
    std::vector<std::array<std::string, 5>> rows;
    for (const sim::Block *b : order) {
        const model::Block &mb = b->modelBlock();
        // The timing is looked up by the block's index in the model, since the rows follow the
        // running order and their position says nothing about that index.
        rows.push_back({mb.name, mb.isPlugin() ? "plug-in " + mb.plugin : mb.kind, "in " + widths(*b, true),
                        "out " + widths(*b, false), timing(sim.timing[mb.index], sim.model.step)});
    }
    // The braces zero the widths, from which std::max then grows each column to its longest cell.
    std::array<std::size_t, 5> width{};
    for (const auto &row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto &row : rows) {
        out << "  ";
        // The last column is written separately and unpadded, so that lines do not end in a run of
        // blanks.
        for (std::size_t c = 0; c + 1 < row.size(); ++c) out << padded(row[c], width[c]) << "  ";
        out << row.back() << "\n";
    }
}

void describe(const sim::Simulation &sim, const tuning::ModelTuning &tuning, std::optional<double> stop,
              const blocks::Catalog &catalog, std::ostream &out) {
    const model::Model &m = sim.model;
    out << "model \"" << m.name << "\" (" << m.file << "): base step " << formatNumber(m.step) << " s, stop "
        << (stop ? formatNumber(*stop) + " s" : "not given (the run needs --stop)") << "\n";
    out << "checksum " << tuning::checksumText(tuning.checksum) << "\n\n";

    // Running order is a list of indices into sim.blocks. The pointers are borrowed, and the
    // simulation must outlive them.
    std::vector<const sim::Block *> own;
    for (std::size_t b : sim.order) own.push_back(sim.blocks[b].get());
    out << "blocks, in running order (port widths in, out; when each runs):\n";
    blockTable(sim, own, out);
    // The same k reads m.subsystems and sim.subsystems, so both lists have to keep the same order.
    for (std::size_t k = 0; k < m.subsystems.size(); ++k) {
        std::string callers;
        // Calls from port 0 of block a and port 1 of block b give "a:0, b:1".
        for (const model::Call &c : m.calls)
            if (c.to == m.subsystems[k].name) callers += (callers.empty() ? "" : ", ") + c.from.block + ":" + std::to_string(c.from.port);
        out << "\nsubsystem \"" << m.subsystems[k].name << "\", run when called by " << callers << ", in running order:\n";
        std::vector<const sim::Block *> order(sim.subsystems[k]->order.begin(), sim.subsystems[k]->order.end());
        blockTable(sim, order, out);
    }
    if (!m.calls.empty()) {
        out << "\ncalls:\n";
        for (const model::Call &c : m.calls)
            out << "  " << c.from.block << ":" << c.from.port << " -> " << c.to << "\n";
    }
    out << "\n" << plural(static_cast<long long>(tuning.parameters.size()), "tunable parameter")
        << (tuning.parameters.empty() ? "" : " (index, name = value, what it is):") << "\n";
    for (std::size_t k = 0; k < tuning.parameters.size(); ++k) {
        const tuning::Parameter &p = tuning.parameters[k];
        const std::string title = catalog.parameterTitle(m.blocks[p.block], p.position, p.name);
        out << "  [" << k << "] " << p.name << " = " << formatNumber(p.value) << (title.empty() ? "" : "  " + title)
            << "\n";
    }
}

}  // namespace

int describeModel(const SimOptions &options, const model::Model &m, Loader &loader) {
    // The first entry spells out std::pair to fix the element type for the braces that follow. The
    // loop stops at the first option given, so --plot together with --realtime reports --plot
    // alone.
    for (const auto &[given, option] : {std::pair{!options.log.empty(), "--log"}, {!options.plot.empty(), "--plot"},
                                        {!options.portLog.empty(), "--port-log"}, {options.realtime, "--realtime"},
                                        {options.board != "sim", "--board"}})
        if (given) {
            model::report({std::string("veltrane: --describe runs nothing, so ") + option +
                           " has nothing to do: leave one out"});
            return 1;
        }
    // A stop time from the options wins over the model's own. Both may be absent, which is no
    // error here because nothing runs.
    const std::optional<double> stop = options.stop ? options.stop : m.stop;
    // Tested before the set-up, so that this return leaves no simulation behind that would still
    // need endSetUp.
    if (std::string failure = tuning::offTheHardware(); !failure.empty()) {
        model::report({"veltrane: " + failure});
        return 1;
    }
    std::unique_ptr<sim::Simulation> simulation = sim::setUpOrReport(m, loader);
    if (!simulation) return 1;
    const tuning::ModelTuning tuning{tuning::modelChecksum(*simulation), tuning::parameterVector(m)};
    std::vector<std::string> problems;
    try {
        // The catalogue is built as an argument, so a DescriptionError from its constructor comes
        // before the first line is printed.
        std::cout.flush();
        describe(*simulation, tuning, stop, blocks::Catalog(loader), std::cout);
    } catch (const blocks::DescriptionError &e) {
        problems.push_back(std::string("veltrane: ") + e.what());
    }
    // Pushes the description out before the end calls and the report, so that their messages
    // follow it.
    std::cout.flush();
    for (const std::string &p : tuning::endSetUp(*simulation)) problems.push_back(p);
    model::report(problems);
    return problems.empty() ? 0 : 1;
}

}  // namespace hostsim
