// Settling the dynamic widths from the connected signals.
#include "hostsim/sim/widths.h"

#include "hostsim/model/report.h"
#include "hostsim/user_text.h"

namespace hostsim::sim {

namespace {
const char *const kStillOpen = "the block left the width open";
}

void resolveWidths(const model::Model &m, std::vector<std::unique_ptr<Block>> &blocks,
                   std::vector<std::string> &problems) {
    auto fail = [&](const Block &b, const std::string &what) { problems.push_back(m.file + ": " + b.where() + ": " + what); };
    std::vector<bool> refused(blocks.size(), false);
    for (bool changed = true, partial = false; changed || !partial;) {
        // A pass that settles nothing is followed by one where outputs may take their
        // width from some of their inputs.
        partial = !changed;
        changed = false;
        for (const model::Line &l : m.lines) {
            std::size_t d = m.blockIndex(l.to.block);
            Block &to = *blocks[d];
            const Block &from = *blocks[m.blockIndex(l.from.block)];
            int32_t width = from.outputWidth(l.from.port);
            if (refused[d] || to.inputWidth(l.to.port) >= 0 || width < 0) continue;
            std::string failure = to.setInputWidth(l.to.port, width);
            if (failure.empty() && to.inputWidth(l.to.port) < 0) failure = kStillOpen;
            if (!failure.empty()) {
                fail(to, "input " + std::to_string(l.to.port) + " of width " + std::to_string(width) + ": " + failure);
                refused[d] = true;
            }
            changed = true;
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            Block &b = *blocks[i];
            for (int q = 0; q < b.outputCount() && !refused[i]; ++q) {
                int32_t width = b.outputWidth(q) < 0 ? b.proposeOutputWidth(q, partial) : -1;
                if (width < 0) continue;
                std::string failure = b.setOutputWidth(q, width);
                if (failure.empty() && b.outputWidth(q) < 0) failure = kStillOpen;
                if (!failure.empty()) {
                    fail(b, "output " + std::to_string(q) + " of width " + std::to_string(width) + ": " + failure);
                    refused[i] = true;
                }
                changed = true;
            }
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
