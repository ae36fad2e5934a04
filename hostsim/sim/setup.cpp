// The set-up phase, in its order. Each phase reports all it finds, and the next
// phase runs only when there was nothing.
#include "hostsim/sim/setup.h"

#include <algorithm>
#include <map>
#include <set>

#include "hostsim/model/reader.h"
#include "hostsim/model/report.h"
#include "hostsim/sim/builtin_blocks.h"
#include "hostsim/sim/order.h"
#include "hostsim/sim/plugin_block.h"
#include "hostsim/sim/widths.h"

namespace hostsim::sim {

namespace {

using Problems = std::vector<std::string>;

// Ends a phase: later phases may rely on what this one checked, because any problem throws here.
void stopOn(const Problems &problems) {
    if (!problems.empty()) throw model::ModelError(problems);
}

// "no input port", "1 input port", "2 input ports".
std::string ports(int n, const char *what) { return n == 0 ? std::string("no ") + what : model::plural(n, what); }

// The function that wire() connects to a call output, with the SubsystemRun as its context. It
// returns nothing, so a block that fails just ends this call early, and a run already marked
// failed makes the call do nothing.
void runSubsystem(void *context, int32_t tid) {
    auto *s = static_cast<SubsystemRun *>(context);
    RunContext &run = *s->context;
    if (run.failed) return;
    // All outputs come before the first update, so no block's output is computed from a state
    // already advanced in the same call.
    for (Block *b : s->order)
        if (!b->outputs(run, tid)) return;
    for (Block *b : s->updates)
        if (!b->update(run, tid)) return;
}

// Adds exactly one entry to sim.blocks per model block, even after a failure, so that positions
// stay equal to model indices. The null left by a failed load is never used, since its message
// makes stopOn throw at the end.
void makeBlocks(Simulation &sim, Loader &loader) {
    const model::Model &m = sim.model;
    Problems problems;
    std::vector<int> connected(m.blocks.size(), 0);  // by block: 1 + the highest input port a line reaches
    for (const model::Line &l : m.lines) {
        // Lines to ports 0 and 2 give 3, not 2: the gap counts, and a second line to one port
        // changes nothing.
        int &n = connected[m.blockIndex(l.to.block)];
        n = std::max(n, l.to.port + 1);
    }
    for (const model::Block &modelBlock : m.blocks) {
        auto fail = [&](const std::string &what) { problems.push_back(m.file + ": " + modelBlock.where() + ": " + what); };
        if (modelBlock.isPlugin()) {
            try {
                auto block = std::make_unique<PluginBlock>(modelBlock, loader.load(modelBlock.plugin));
                std::string failure = block->setUp();
                if (!failure.empty()) fail(failure);
                sim.blocks.push_back(std::move(block));
            } catch (const LoadError &e) {
                fail(e.what());
                sim.blocks.push_back(nullptr);
            }
            continue;
        }
        std::string failure;
        sim.blocks.push_back(makeBuiltin(modelBlock, connected[modelBlock.index], sim.recorder, failure));
        if (!failure.empty()) fail(failure);
    }
    stopOn(problems);
}

// Each line's ports exist; each input has its line.
void checkPorts(const Simulation &sim) {
    const model::Model &m = sim.model;
    Problems problems;
    std::set<std::pair<std::size_t, int>> driven;
    for (const model::Line &l : m.lines) {
        const Block &from = *sim.blocks[m.blockIndex(l.from.block)];
        const Block &to = *sim.blocks[m.blockIndex(l.to.block)];
        // Ports count from 0, so a port equal to the count is already one too many.
        if (l.from.port >= from.outputCount())
            problems.push_back(m.file + ": " + l.where + ": " + from.where() + " has " + ports(from.outputCount(), "output port"));
        if (l.to.port >= to.inputCount())
            problems.push_back(m.file + ": " + l.where + ": " + to.where() + " has " + ports(to.inputCount(), "input port"));
        // A port that does not exist is entered too, without effect, as the loop below asks only
        // for ports the block has.
        driven.emplace(m.blockIndex(l.to.block), l.to.port);
    }
    for (std::size_t i = 0; i < sim.blocks.size(); ++i)
        for (int p = 0; p < sim.blocks[i]->inputCount(); ++p)
            if (!driven.count({i, p}))
                problems.push_back(m.file + ": " + sim.blocks[i]->where() + ": input " + std::to_string(p) +
                                   " is not connected");
    stopOn(problems);
}

// Fills order, subsystems and startOrder. The first list from executionOrders is the model's own
// blocks; the others follow, one per subsystem in the order of m.subsystems.
void findOrder(Simulation &sim) {
    const model::Model &m = sim.model;
    Problems problems;
    std::vector<std::vector<std::size_t>> inner = executionOrders(m, sim.blocks, problems);
    stopOn(problems);
    sim.order = std::move(inner.front());
    // With the first list gone, inner[k] belongs to m.subsystems[k], which the loops below rely
    // on.
    inner.erase(inner.begin());

    for (std::size_t k = 0; k < m.subsystems.size(); ++k) {
        auto run = std::make_unique<SubsystemRun>();
        // Points into the Simulation itself, which cannot be copied, so the address holds as long
        // as the Simulation does.
        run->context = &sim.context;
        for (std::size_t b : inner[k]) {
            run->order.push_back(sim.blocks[b].get());
            if (sim.blocks[b]->hasUpdate()) run->updates.push_back(sim.blocks[b].get());
        }
        // Held by pointer so that the address wire() hands to the callers does not depend on the
        // vector's storage.
        sim.subsystems.push_back(std::move(run));
    }
    // Start order: the running order, each subsystem's blocks after its first caller.
    std::vector<std::vector<const model::Call *>> callsFrom(m.blocks.size());
    for (const model::Call &c : m.calls) callsFrom[m.blockIndex(c.from.block)].push_back(&c);
    std::set<std::string> placed;
    // A stack with the next block at its back, hence the reversed copies. If the order is 0, 1, 2
    // and block 0 calls a subsystem of blocks 5 and 6, popping 0 pushes 6 and then 5, and the
    // start order becomes 0, 5, 6, 1, 2. Nested calls work the same way: what 5 calls comes before
    // 6.
    std::vector<std::size_t> pending(sim.order.rbegin(), sim.order.rend());
    while (!pending.empty()) {
        std::size_t b = pending.back();
        pending.pop_back();
        sim.startOrder.push_back(b);
        std::vector<std::size_t> next;
        for (const model::Call *c : callsFrom[b]) {
            // Only the first call to reach a subsystem places its blocks. This keeps them from
            // appearing twice and also ends the walk if subsystems call each other in a circle.
            if (!placed.insert(c->to).second) continue;
            const std::vector<std::size_t> &called = inner[m.subsystemIndex(c->to)];
            next.insert(next.end(), called.begin(), called.end());
        }
        pending.insert(pending.end(), next.rbegin(), next.rend());
    }
}

// Goes through the blocks in start order, so a caller is prepared before the blocks it calls. A
// failure does not stop the loop, and all messages are thrown together.
void prepareBlocks(Simulation &sim) {
    Problems problems;
    for (std::size_t b : sim.startOrder) {
        std::string failure = sim.blocks[b]->prepare();
        if (!failure.empty()) problems.push_back(sim.model.file + ": " + sim.blocks[b]->where() + ": " + failure);
    }
    stopOn(problems);
}

// Signals to inputs, call-output elements to subsystems.
void wire(Simulation &sim) {
    const model::Model &m = sim.model;
    Problems problems;
    for (const model::Line &l : m.lines) {
        Block &from = *sim.blocks[m.blockIndex(l.from.block)];
        if (l.from.port == 0 && from.isCallOutput(0)) {
            problems.push_back(m.file + ": " + l.where + ": output 0 of " + from.where() +
                               " carries calls, not a signal: connect it in \"calls\"");
            continue;
        }
        Block &to = *sim.blocks[m.blockIndex(l.to.block)];
        // Inputs get the addresses of the driver's elements, not their values, so the output
        // storage must stay where it is once wired. An input of width 3 is connected to signal,
        // signal + 1 and signal + 2.
        const double *signal = from.output(l.from.port);
        for (int32_t i = 0; i < to.inputWidth(l.to.port); ++i)
            to.connectInput(l.to.port, static_cast<std::size_t>(i), signal + i);
    }
    for (const model::Call &c : m.calls) {
        Block &from = *sim.blocks[m.blockIndex(c.from.block)];
        // In a call, the port number means an element of the block's call output, not an output
        // port.
        std::size_t element = static_cast<std::size_t>(c.from.port);
        if (!from.isCallOutput(element)) {
            problems.push_back(m.file + ": " + c.where + ": element " + std::to_string(element) + " of " +
                               from.where() + " is not a call output");
            continue;
        }
        // The callee keeps a bare pointer as its context; sim.subsystems remains the owner.
        from.connectCall(element, runSubsystem, sim.subsystems[m.subsystemIndex(c.to)].get());
    }
    stopOn(problems);
}

// Text p of a logger's per-input field ("labels", "units"), or empty.
std::string perInput(const model::Block &logger, const char *field, int p) {
    // A list shorter than the number of inputs is allowed: the inputs past its end get empty text.
    auto it = logger.fields.find(field);
    if (it == logger.fields.end() || static_cast<std::size_t>(p) >= it->second.texts.size()) return {};
    return it->second.texts[static_cast<std::size_t>(p)];
}

// A logger's columns: one per element of each input, named after the input's label
// or its source, with the input's unit or else the logger's.
void nameColumns(Simulation &sim) {
    // Appends to the recorder's entries, so it must run once per Simulation, and after the widths
    // are resolved, since they set the number of columns.
    const model::Model &m = sim.model;
    std::map<std::pair<std::size_t, int>, const model::Line *> lineTo;  // the first line to each input
    for (const model::Line &l : m.lines) lineTo.emplace(std::make_pair(m.blockIndex(l.to.block), l.to.port), &l);
    for (std::size_t i = 0; i < sim.blocks.size(); ++i) {
        // A negative index marks a block that is no logger.
        long logger = loggerIndex(*sim.blocks[i]);
        if (logger < 0) continue;
        const model::Block &modelBlock = m.blocks[i];
        auto loggerUnit = modelBlock.fields.find("unit");
        auto units = modelBlock.fields.find("units");
        LoggerInfo &info = sim.recorder.loggers[static_cast<std::size_t>(logger)];
        for (int p = 0; p < sim.blocks[i]->inputCount(); ++p) {
            std::string name = perInput(modelBlock, "labels", p);
            auto line = lineTo.find({i, p});
            if (name.empty() && line != lineTo.end()) name = line->second->from.text();
            // What counts is that the list reaches this input: an empty text in "units" stays
            // empty and does not fall back to the logger's unit.
            const bool own = units != modelBlock.fields.end() && static_cast<std::size_t>(p) < units->second.texts.size();
            const std::string unit = own ? perInput(modelBlock, "units", p)
                                     : loggerUnit != modelBlock.fields.end() ? loggerUnit->second.text : "";
            int32_t width = sim.blocks[i]->inputWidth(p);
            for (int32_t e = 0; e < width; ++e) {
                // A label "i" on an input of width 3 gives i[0], i[1] and i[2]; at width 1 it
                // stays plain.
                info.columns.push_back(width == 1 ? name : name + "[" + std::to_string(e) + "]");
                info.units.push_back(unit);
            }
        }
    }
}

}  // namespace

// The order of the calls matters. Ports are checked before anything follows the lines by port
// number, findOrder makes the start order for prepareBlocks and the subsystems for wire, and wire
// also needs the resolved widths.
std::unique_ptr<Simulation> setUp(const model::Model &m, Loader &loader) {
    auto sim = std::make_unique<Simulation>(m);
    makeBlocks(*sim, loader);
    checkPorts(*sim);
    Problems problems;
    resolveWidths(m, sim->blocks, problems);
    stopOn(problems);
    findOrder(*sim);
    prepareBlocks(*sim);
    wire(*sim);
    // The list is empty again here, since stopOn would have thrown otherwise, so it can be reused.
    sim->timing = resolveSampleTimes(m, sim->blocks, problems);
    stopOn(problems);
    nameColumns(*sim);
    return sim;
}

// Only ModelError becomes a report and null; any other exception passes through to the caller. The
// echo stays on after the return.
std::unique_ptr<Simulation> setUpOrReport(const model::Model &m, Loader &loader) {
    setEcho(true);
    try {
        return setUp(m, loader);
    } catch (const model::ModelError &e) {
        model::report(e.messages());
        return nullptr;
    }
}

}  // namespace hostsim::sim
