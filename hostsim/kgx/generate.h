// Code generation on a set-up model: flag 119 on every port-interface block in model
// order (the model's blocks, then each subsystem's), each block's writer calls going
// through the host's writer operations into the block's section of the .kgx text.
#pragma once

#include <stdexcept>
#include <string>

#include "hostsim/sim/setup.h"
#include "hostsim/tuning/checksum.h"

namespace hostsim::kgx {

// A block whose code generation failed: "<file>: block 'dac' (pbvo): <what>".
class GenerationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Generated {
    std::string text;          // the whole .kgx file
    int blocks = 0;            // port-interface blocks, each with its section
    int withoutRecords = 0;    // vector-interface blocks, listed in the header
};

// The .kgx text of the set-up model. Throws GenerationError at the first block that
// leaves an error status or makes a writer call the host refuses.
Generated generate(sim::Simulation &sim, const tuning::Checksum &checksum);

// "handler/job" for block job of subsystem handler, "job" for a block of the model.
std::string blockPath(const model::Block &b);

}  // namespace hostsim::kgx
