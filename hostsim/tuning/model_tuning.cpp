// A model's checksum and parameter vector from its set-up.
#include "hostsim/tuning/model_tuning.h"

#include "hostsim/model/reader.h"
#include "hostsim/sim/board.h"
#include "hostsim/sim/plugin_block.h"
#include "hostsim/tuning/binding.h"

namespace hostsim::tuning {

// Walks the blocks in start order and collects failures instead of stopping, so one failing end
// call doesn't keep the later blocks from being ended.
std::vector<std::string> endSetUp(sim::Simulation &sim) {
    std::vector<std::string> messages;
    for (std::size_t b : sim.startOrder) {
        auto *block = dynamic_cast<sim::PluginBlock *>(sim.blocks[b].get());
        // A built-in block has no end call to make, so the cast gives null and it is passed over.
        if (!block) continue;
        std::string failure = block->end();
        if (!failure.empty())
            messages.push_back(sim.model.file + ": " + block->where() + " at the end of its set-up: " + failure);
    }
    return messages;
}

std::string offTheHardware() { return sim::selectBackend("sim"); }

ModelTuning tuningOf(const model::Model &m, Loader &loader) {
    // Must come before the set-up, which already runs plug-in code.
    if (std::string failure = offTheHardware(); !failure.empty()) throw model::ModelError({failure});
    TunableModel set = setUpTunable(m, loader);
    // Only the vector is moved out; set.simulation stays whole for the end calls below.
    ModelTuning t{set.checksum, std::move(set.parameters)};
    std::vector<std::string> problems = endSetUp(*set.simulation);
    if (!problems.empty()) throw model::ModelError(problems);
    return t;
}

}  // namespace hostsim::tuning
