// Execution order by direct feedthrough, and the algebraic loops that prevent one.
#include "hostsim/sim/order.h"

#include <algorithm>
#include <map>
#include <set>

#include "hostsim/user_text.h"

namespace hostsim::sim {

namespace {

// A block and the blocks of every subsystem it calls, through further calls too.
std::set<std::size_t> closure(const model::Model &m, std::size_t block) {
    std::set<std::size_t> members{block};
    std::vector<std::size_t> pending{block};
    while (!pending.empty()) {
        const std::string &name = m.blocks[pending.back()].name;
        pending.pop_back();
        for (const model::Call &c : m.calls) {
            if (c.from.block != name) continue;
            for (std::size_t b : m.findSubsystem(c.to)->blocks)
                if (members.insert(b).second) pending.push_back(b);
        }
    }
    return members;
}

}  // namespace

std::vector<std::size_t> executionOrder(const model::Model &m, const std::vector<std::unique_ptr<Block>> &blocks,
                                        const std::vector<std::size_t> &scope, std::vector<std::string> &problems) {
    std::vector<std::set<std::size_t>> members;
    for (std::size_t b : scope) members.push_back(closure(m, b));

    // after[j]: the scope members j must run after.
    std::vector<std::set<std::size_t>> after(scope.size());
    for (const model::Line &l : m.lines) {
        std::size_t from = m.blockIndex(l.from.block), to = m.blockIndex(l.to.block);
        if (!blocks[to]->feedthrough(l.to.port)) continue;
        for (std::size_t a = 0; a < scope.size(); ++a) {
            if (!members[a].count(from) || members[a].count(to)) continue;
            for (std::size_t b = 0; b < scope.size(); ++b)
                if (b != a && members[b].count(to) && !members[b].count(from)) after[b].insert(a);
        }
    }

    std::vector<std::size_t> order;
    std::vector<bool> placed(scope.size(), false);
    while (order.size() < scope.size()) {
        std::size_t next = scope.size();
        for (std::size_t j = 0; j < scope.size() && next == scope.size(); ++j) {
            if (placed[j]) continue;
            bool ready = std::all_of(after[j].begin(), after[j].end(), [&](std::size_t a) { return placed[a]; });
            if (ready) next = j;
        }
        if (next == scope.size()) break;
        placed[next] = true;
        order.push_back(scope[next]);
    }
    if (order.size() == scope.size()) return order;

    // Walk back from an unplaced block through unplaced predecessors until one repeats.
    std::size_t j = 0;
    while (placed[j]) ++j;
    std::vector<std::size_t> path;
    std::map<std::size_t, std::size_t> seen;
    while (!seen.count(j)) {
        seen[j] = path.size();
        path.push_back(j);
        for (std::size_t a : after[j])
            if (!placed[a]) {
                j = a;
                break;
            }
    }
    std::vector<std::size_t> loop(path.begin() + static_cast<long>(seen[j]), path.end());
    std::reverse(loop.begin(), loop.end());
    // Told from the block that comes first in the file.
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    std::string text;
    for (std::size_t k : loop) text += quotedText(m.blocks[scope[k]].name, "") + " -> ";
    text += quotedText(m.blocks[scope[loop.front()]].name, "");
    problems.push_back(m.file + ": algebraic loop: " + text +
                       " (each needs the output of the one before it in the same step; a unit delay in the loop "
                       "breaks it)");
    return {};
}

}  // namespace hostsim::sim
