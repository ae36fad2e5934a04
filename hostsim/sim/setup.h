// The set-up phase of a run, as a function of its own (code generation needs the
// same set-up without the run): every block made and set up (plug-ins through
// their command-line call with a record reference), the ports checked against the
// lines, the dynamic widths resolved, the running order found, work widths and
// sample times declared (111, 101), the signals wired and the calls connected.
// Nothing has started: no block has had 117, 102 or 104.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostsim/model/model.h"
#include "hostsim/runtime/runtime.h"
#include "hostsim/sim/block.h"
#include "hostsim/sim/log.h"
#include "hostsim/sim/sample_times.h"

namespace hostsim::sim {

// The blocks of one called subsystem, in running order, and the run they belong to.
struct SubsystemRun {
    RunContext *context = nullptr;
    std::vector<Block *> order;
    std::vector<Block *> updates;  // those with states, updated after the outputs
};

struct Simulation {
    explicit Simulation(const model::Model &m) : model(m) {}
    Simulation(const Simulation &) = delete;
    Simulation &operator=(const Simulation &) = delete;

    const model::Model &model;
    std::vector<std::unique_ptr<Block>> blocks;  // one per model block, by index
    std::vector<std::size_t> order;              // the model's own blocks, in running order
    std::vector<std::size_t> startOrder;         // every block: a subsystem's follow its first caller
    std::vector<Timing> timing;                  // by block index
    Recorder recorder;
    RunContext context;
    std::vector<std::unique_ptr<SubsystemRun>> subsystems;
};

// Sets the model up; throws model::ModelError with every problem found in the first
// phase that has any ("<file>: block 'dac' (pbvo): <the host's message>"). The model
// must outlive the result.
std::unique_ptr<Simulation> setUp(const model::Model &m, Loader &loader);

// The same for a command: what the blocks print goes to standard output as they
// print it, and a model that cannot be set up gives null once its problems have been
// reported.
std::unique_ptr<Simulation> setUpOrReport(const model::Model &m, Loader &loader);

}  // namespace hostsim::sim
