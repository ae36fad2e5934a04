// The tunable parameter vector bound to a set-up model: for each element, the block
// it belongs to and the place in that block where its value lives, so that a change
// of element k becomes a sim::Assignment the runner (or a host checking a change
// before it sends it) applies.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "hostsim/runtime/runtime.h"
#include "hostsim/sim/changes.h"
#include "hostsim/sim/setup.h"
#include "hostsim/tuning/checksum.h"
#include "hostsim/tuning/parameters.h"

namespace hostsim::tuning {

struct Slot {
    sim::Block *block;
    double *where;
};

// One slot per element of the vector, in its order.
std::vector<Slot> bindParameters(sim::Simulation &sim, const ParameterVector &v);

// A model set up and kept for tuning: its checksum, its vector and the vector's
// slots. Nothing has started.
struct TunableModel {
    std::unique_ptr<sim::Simulation> simulation;
    Checksum checksum{};
    ParameterVector parameters;
    std::vector<Slot> slots;
};

// Sets the model up (on the backend the process has chosen); throws
// model::ModelError with the set-up's messages.
TunableModel setUpTunable(const model::Model &m, Loader &loader);

}  // namespace hostsim::tuning
