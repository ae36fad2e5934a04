// Settling the dynamic widths from the connected signals.
#include "hostsim/sim/widths.h"

#include <set>

#include "hostsim/model/report.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::sim {

namespace {

const char *const kStillOpen = "the block left the width open";

// What the passes over the lines and the blocks have left to look at. A line can
// take a width once the output that drives it is known; a block's outputs need
// another look (not from some of their inputs) only once a call has changed the block.
struct WorkList {
    std::vector<std::vector<std::size_t>> driven;  // by block: the lines from it, in line order
    std::vector<std::vector<bool>> known;          // by block and output: known so far
    std::set<std::size_t> lines;                   // lines whose output is known, not yet looked at
    std::set<std::size_t> changed;                 // blocks called since their outputs were last proposed
    std::set<std::size_t> open;                    // blocks that may still have an output to settle

    // After a call on block b (or at the start): its outputs that the call settled
    // make their lines ready.
    void notice(const model::Model &m, const std::vector<std::unique_ptr<Block>> &blocks, std::size_t b) {
        changed.insert(b);
        for (int q = 0; q < blocks[b]->outputCount(); ++q) {
            if (known[b][static_cast<std::size_t>(q)] || blocks[b]->outputWidth(q) < 0) continue;
            known[b][static_cast<std::size_t>(q)] = true;
            for (std::size_t l : driven[b])
                if (m.lines[l].from.port == q) lines.insert(l);
        }
    }
};

}  // namespace

// The passes of the first part visit only what may have changed since the pass before,
// in the order a pass over every line and then every block would, so that the calls,
// the widths and the messages come out as from such passes.
void resolveWidths(const model::Model &m, std::vector<std::unique_ptr<Block>> &blocks,
                   std::vector<std::string> &problems) {
    auto fail = [&](const Block &b, const std::string &what) { problems.push_back(m.file + ": " + b.where() + ": " + what); };
    std::vector<bool> refused(blocks.size(), false);
    std::vector<std::size_t> lineFrom(m.lines.size()), lineTo(m.lines.size());
    WorkList work;
    work.driven.resize(blocks.size());
    work.known.resize(blocks.size());
    for (std::size_t l = 0; l < m.lines.size(); ++l) {
        lineFrom[l] = m.blockIndex(m.lines[l].from.block);
        lineTo[l] = m.blockIndex(m.lines[l].to.block);
        work.driven[lineFrom[l]].push_back(l);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        work.known[i].assign(static_cast<std::size_t>(blocks[i]->outputCount()), false);
        work.notice(m, blocks, i);
        work.open.insert(i);
    }
    for (bool changed = true, partial = false; changed || !partial;) {
        // A pass that settles nothing is followed by one where outputs may take their
        // width from some of their inputs.
        partial = !changed;
        changed = false;
        // Lines a call of this pass makes ready are looked at in this pass when they
        // come later in the file, else in the next.
        for (auto it = work.lines.begin(); it != work.lines.end(); it = work.lines.erase(it)) {
            const model::Line &l = m.lines[*it];
            std::size_t d = lineTo[*it];
            Block &to = *blocks[d];
            int32_t width = blocks[lineFrom[*it]]->outputWidth(l.from.port);
            if (refused[d] || to.inputWidth(l.to.port) >= 0 || width < 0) continue;
            std::string failure = to.setInputWidth(l.to.port, width);
            if (failure.empty() && to.inputWidth(l.to.port) < 0) failure = kStillOpen;
            if (!failure.empty()) {
                fail(to, "input " + std::to_string(l.to.port) + " of width " + std::to_string(width) + ": " + failure);
                refused[d] = true;
            }
            work.notice(m, blocks, d);
            changed = true;
        }
        // A block left unchanged since its outputs were last proposed for proposes the
        // same again, except in a partial pass.
        std::vector<std::size_t> visit;
        if (partial) {
            visit.assign(work.open.begin(), work.open.end());
        } else {
            visit.assign(work.changed.begin(), work.changed.end());
            work.changed.clear();
        }
        for (std::size_t i : visit) {
            Block &b = *blocks[i];
            bool settled = true;
            for (int q = 0; q < b.outputCount() && !refused[i]; ++q) {
                int32_t width = b.outputWidth(q) < 0 ? b.proposeOutputWidth(q, partial) : -1;
                if (width < 0) {
                    settled = settled && b.outputWidth(q) >= 0;
                    continue;
                }
                std::string failure = b.setOutputWidth(q, width);
                if (failure.empty() && b.outputWidth(q) < 0) failure = kStillOpen;
                if (!failure.empty()) {
                    fail(b, "output " + std::to_string(q) + " of width " + std::to_string(width) + ": " + failure);
                    refused[i] = true;
                }
                work.notice(m, blocks, i);
                changed = true;
            }
            if (settled || refused[i]) work.open.erase(i);
        }
    }
    if (!problems.empty()) return;

    for (const std::unique_ptr<Block> &b : blocks) {
        for (int p = 0; p < b->inputCount(); ++p)
            if (b->inputWidth(p) < 0)
                fail(*b, "the width of input " + std::to_string(p) + " cannot be resolved from the connected signals");
        for (int q = 0; q < b->outputCount(); ++q)
            if (b->outputWidth(q) < 0)
                fail(*b, "the width of output " + std::to_string(q) + " cannot be resolved from the connected signals");
    }
    if (!problems.empty()) return;

    for (const model::Line &l : m.lines) {
        const Block &from = *blocks[m.blockIndex(l.from.block)];
        const Block &to = *blocks[m.blockIndex(l.to.block)];
        int32_t out = from.outputWidth(l.from.port), in = to.inputWidth(l.to.port);
        if (out != in)
            problems.push_back(m.file + ": " + l.where + ": widths differ: " + quotedText(l.from.text(), "") +
                               " gives " + model::plural(out, "element") + ", " + quotedText(l.to.text(), "") +
                               " takes " + std::to_string(in));
    }
    for (const std::unique_ptr<Block> &b : blocks) {
        std::string failure = b->checkWidths();
        if (!failure.empty()) fail(*b, failure);
    }
}

}  // namespace hostsim::sim
