// Execution order by direct feedthrough, and the algebraic loops that prevent one.
// One pass over the lines finds every tie; each scope is then ordered by a
// topological pass that always takes the ready block that comes first in the file.
#include "hostsim/sim/order.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>

#include "hostsim/runtime/user_text.h"

namespace hostsim::sim {

namespace {

// A block's place in the running order of its scope.
struct Place {
    std::size_t scope;     // 0: the model's own blocks; k + 1: subsystem k
    std::size_t position;  // in the scope's list of blocks
};

bool holds(const std::vector<std::size_t> &members, std::size_t x) {
    return std::find(members.begin(), members.end(), x) != members.end();
}

// The scope's order from the ties: after[j] holds the positions j must run after. On
// a loop, its message and an empty order.
std::vector<std::size_t> orderScope(const model::Model &m, const std::vector<std::size_t> &scope,
                                    std::vector<std::vector<std::size_t>> &after, std::vector<std::string> &problems) {
    const std::size_t n = scope.size();
    std::vector<std::vector<std::size_t>> before(n);  // the positions waiting on each
    std::vector<std::size_t> waiting(n);
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t j = 0; j < n; ++j) {
        std::sort(after[j].begin(), after[j].end());
        after[j].erase(std::unique(after[j].begin(), after[j].end()), after[j].end());
        for (std::size_t a : after[j]) before[a].push_back(j);
        waiting[j] = after[j].size();
        if (waiting[j] == 0) ready.push(j);
    }
    std::vector<std::size_t> order;
    std::vector<bool> placed(n, false);
    while (!ready.empty()) {
        std::size_t next = ready.top();
        ready.pop();
        placed[next] = true;
        order.push_back(scope[next]);
        for (std::size_t j : before[next])
            if (--waiting[j] == 0) ready.push(j);
    }
    if (order.size() == n) return order;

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

}  // namespace

std::vector<std::vector<std::size_t>> executionOrders(const model::Model &m,
                                                      const std::vector<std::unique_ptr<Block>> &blocks,
                                                      std::vector<std::string> &problems) {
    const std::size_t count = m.blocks.size();
    std::vector<std::vector<std::size_t>> scopes{{}};
    for (const model::Block &b : m.blocks)
        if (b.subsystem.empty()) scopes[0].push_back(b.index);
    for (const model::Subsystem &s : m.subsystems) scopes.push_back(s.blocks);
    std::vector<Place> places(count);
    for (std::size_t s = 0; s < scopes.size(); ++s)
        for (std::size_t j = 0; j < scopes[s].size(); ++j) places[scopes[s][j]] = {s, j};
    std::vector<std::vector<std::size_t>> callees(count);  // subsystems each block calls
    for (const model::Call &c : m.calls) callees[m.blockIndex(c.from.block)].push_back(m.subsystemIndex(c.to));

    // owners[x]: the blocks that stand for x in their scopes: x itself, and every block
    // that calls x's subsystem, through further calls too.
    std::vector<std::vector<std::size_t>> owners(count);
    std::vector<std::size_t> mark(count, count);
    for (std::size_t y = 0; y < count; ++y) {
        std::vector<std::size_t> pending{y};
        mark[y] = y;
        while (!pending.empty()) {
            std::size_t x = pending.back();
            pending.pop_back();
            owners[x].push_back(y);
            for (std::size_t s : callees[x])
                for (std::size_t b : m.subsystems[s].blocks)
                    if (mark[b] != y) {
                        mark[b] = y;
                        pending.push_back(b);
                    }
        }
    }

    // after[scope][j]: the positions of the scope that position j must run after.
    std::vector<std::vector<std::vector<std::size_t>>> after(scopes.size());
    for (std::size_t s = 0; s < scopes.size(); ++s) after[s].resize(scopes[s].size());
    for (const model::Line &l : m.lines) {
        std::size_t from = m.blockIndex(l.from.block), to = m.blockIndex(l.to.block);
        if (!blocks[to]->feedthrough(l.to.port)) continue;
        for (std::size_t a : owners[from]) {
            if (holds(owners[to], a)) continue;
            for (std::size_t b : owners[to])
                if (places[b].scope == places[a].scope && !holds(owners[from], b))
                    after[places[b].scope][places[b].position].push_back(places[a].position);
        }
    }

    std::vector<std::vector<std::size_t>> orders;
    for (std::size_t s = 0; s < scopes.size(); ++s) orders.push_back(orderScope(m, scopes[s], after[s], problems));
    return orders;
}

}  // namespace hostsim::sim
