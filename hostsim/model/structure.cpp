// Structural checks of a model, and the small helpers of model.h.
#include "hostsim/model/structure.h"

#include <functional>
#include <map>
#include <set>

#include "hostsim/runtime/user_text.h"

namespace hostsim::model {

// Turns port references and blocks into message text, finds blocks and subsystems by name, and
// checks that a model's parts fit together. The const look-ups extend a name index kept in the
// model, so names already indexed must not change. checkStructure compares names first, then
// lines, then calls, and ends with a depth-first walk over the calls gathered on the way. It
// collects problems instead of stopping at the first.
std::string PortRef::text() const { return port == 0 ? block : block + ":" + std::to_string(port); }

std::string Block::where() const {
    return "block " + quotedText(name) + " (" + quotedText(isPlugin() ? plugin : kind, "") + ")";
}

namespace {

// Adds the entries from indexed on, keeping the first of equal names.
template <typename T>
std::size_t lookUp(const std::vector<T> &entries, std::unordered_map<std::string, std::size_t> &index,
                   std::size_t &indexed, const std::string &name) {
    // Only entries appended since the last look-up are added; emplace leaves an existing name
    // alone, so the first of two equal names wins.
    for (; indexed < entries.size(); ++indexed) index.emplace(entries[indexed].name, indexed);
    auto it = index.find(name);
    // The size of the list stands for "not found", which the callers turn into a null pointer.
    return it == index.end() ? entries.size() : it->second;
}

}  // namespace

const Block *Model::findBlock(const std::string &name) const {
    std::size_t i = lookUp(blocks, blockNames_, blocksIndexed_, name);
    return i < blocks.size() ? &blocks[i] : nullptr;
}

const Subsystem *Model::findSubsystem(const std::string &name) const {
    std::size_t i = lookUp(subsystems, subsystemNames_, subsystemsIndexed_, name);
    return i < subsystems.size() ? &subsystems[i] : nullptr;
}

std::vector<std::string> checkStructure(const Model &m) {
    std::vector<std::string> problems;
    auto fail = [&](const std::string &where, const std::string &what) {
        problems.push_back(m.file + ": " + where + ": " + what);
    };

    // The look-up finds the first of equal names.
    for (const Block &b : m.blocks)
        if (m.findBlock(b.name) != &b)
            fail(b.where(), "is defined twice (block names are unique in the whole model, subsystems included)");
    for (const Subsystem &s : m.subsystems)
        if (m.findSubsystem(s.name) != &s) fail("subsystem " + quotedText(s.name), "is defined twice");

    std::map<std::pair<std::string, int>, const Line *> drivers;
    for (const Line &l : m.lines) {
        bool known = true;
        // Both ends are looked at, so one line can give two messages; it then claims no input.
        for (const PortRef *end : {&l.from, &l.to}) {
            if (m.findBlock(end->block)) continue;
            fail(l.where, "no block named " + quotedText(end->block));
            known = false;
        }
        if (!known) continue;
        // The key is block and port number, so "g" and "g:0" collide once both are read as port 0.
        auto [it, fresh] = drivers.emplace(std::make_pair(l.to.block, l.to.port), &l);
        if (!fresh) fail(l.where, "input " + l.to.text() + " is already driven by " + it->second->where);
    }

    // Which subsystems the blocks of each subsystem call ("" is the model itself).
    std::map<std::string, std::set<std::string>> callsFrom;
    std::map<std::pair<std::string, int>, const Call *> elements;
    std::set<std::string> called;
    for (const Call &c : m.calls) {
        const Block *b = m.findBlock(c.from.block);
        const Subsystem *s = m.findSubsystem(c.to);
        if (!b) fail(c.where, "no block named " + quotedText(c.from.block));
        if (!s) fail(c.where, "no subsystem named " + quotedText(c.to));
        if (!b || !s) continue;
        auto [it, fresh] = elements.emplace(std::make_pair(c.from.block, c.from.port), &c);
        if (!fresh)
            fail(c.where, "element " + quotedText(c.from.text(), "") + " already calls subsystem " +
                              quotedText(it->second->to) + " (" + it->second->where + ")");
        // Only calls with both ends known get here, so a subsystem whose one call comes from an
        // unknown block is also reported as never called.
        called.insert(c.to);
        callsFrom[b->subsystem].insert(c.to);
    }
    for (const Subsystem &s : m.subsystems)
        if (!called.count(s.name))
            fail("subsystem " + quotedText(s.name),
                 "is never called (connect a call-output element to it in \"calls\")");

    // A subsystem that calls itself, directly or through others, would never return.
    std::set<std::set<std::string>> reported;  // each circle once, by its members
    std::vector<std::string> path;
    // The path holds the subsystems entered but not yet left; meeting one of them again closes a
    // circle and ends the recursion.
    std::function<void(const std::string &)> visit = [&](const std::string &s) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] != s) continue;
            std::string cycle;
            // Starts at the repeated name: with path a, s, t and s met again, the text is s -> t
            // -> s, without a.
            for (std::size_t k = i; k < path.size(); ++k) cycle += quotedText(path[k], "") + " -> ";
            if (reported.insert(std::set<std::string>(path.begin() + static_cast<long>(i), path.end())).second)
                fail("subsystem " + quotedText(s), "calls itself (" + cycle + quotedText(s, "") + ")");
            return;
        }
        path.push_back(s);
        // The look-up may insert an empty set, but map insertion leaves references to the other
        // sets valid.
        for (const std::string &next : callsFrom[s]) visit(next);
        path.pop_back();
    };
    // Starts from each subsystem, since a circle need not be reachable from the first one.
    for (const Subsystem &s : m.subsystems) visit(s.name);
    return problems;
}

}  // namespace hostsim::model
