// Binding the vector's elements to the blocks' values.
#include "hostsim/tuning/binding.h"

#include "hostsim/model/reader.h"

namespace hostsim::tuning {

std::vector<Slot> bindParameters(sim::Simulation &sim, const ParameterVector &v) {
    std::vector<Slot> slots;
    slots.reserve(v.size());
    for (const Parameter &p : v) {
        sim::Block *block = sim.blocks[p.block].get();
        double *where = block->tunableValue(p.position, p.field, p.element);
        // The vector is made from the same model: a value it names that the block
        // does not have is a fault of this host.
        if (!where)
            throw model::ModelError({sim.model.file + ": " + block->where() + " has no value for tunable parameter " +
                                     p.name});
        slots.push_back({block, where});
    }
    return slots;
}

TunableModel setUpTunable(const model::Model &m, Loader &loader) {
    TunableModel t;
    t.simulation = sim::setUp(m, loader);
    t.checksum = modelChecksum(*t.simulation);
    t.parameters = parameterVector(m);
    t.slots = bindParameters(*t.simulation, t.parameters);
    return t;
}

}  // namespace hostsim::tuning
