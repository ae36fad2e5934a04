// The kgx command: read, set up, generate, end the set-up, write the file.
#include "hostsim/kgx/kgx_command.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "hostsim/kgx/atomic_file.h"
#include "hostsim/kgx/generate.h"
#include "hostsim/model/report.h"
#include "hostsim/sim/setup.h"
#include "hostsim/tuning/model_tuning.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::kgx {

using model::plural;
using model::report;

// The folder of modelFile is dropped: a model named a/b read from models/demo.txt gives demo.kgx,
// in the current folder. A name with a NUL byte also falls back to the stem, as it would be cut
// short when passed to the system as a C string.
std::string defaultOutput(const std::string &modelName, const std::string &modelFile) {
    const bool plain = !modelName.empty() && modelName != "." && modelName != ".." &&
                       modelName.find('/') == std::string::npos && modelName.find('\0') == std::string::npos;
    return (plain ? modelName : std::filesystem::path(modelFile).stem().string()) + ".kgx";
}

int runKgx(const KgxOptions &options, Loader &loader) {
    std::optional<model::Model> read = model::readModelOrReport(options.model);
    if (!read) return 1;
    const model::Model &m = *read;
    const std::string output = options.output.empty() ? defaultOutput(m.name, m.file) : options.output;

    // Done before the set-up, so a failure here can return without a simulation to end.
    if (std::string failure = tuning::offTheHardware(); !failure.empty()) {
        report({"veltrane: " + failure});
        return 1;
    }
    std::unique_ptr<sim::Simulation> simulation = sim::setUpOrReport(m, loader);
    if (!simulation) return 1;
    std::vector<std::string> problems;
    Generated g;
    try {
        // A generation failure is kept rather than returned at once, so that endSetUp still runs
        // and its messages are reported with it.
        g = generate(*simulation, tuning::modelChecksum(*simulation));
    } catch (const GenerationError &e) {
        problems.push_back(e.what());
    }
    // The blocks release what their set-up allocated, whatever happened.
    for (std::string &message : tuning::endSetUp(*simulation)) problems.push_back(std::move(message));
    // A failure while ending the set-up also stops the write, even when g.text is complete.
    if (!problems.empty()) {
        report(problems);
        std::cerr << "veltrane: no code-generation file written; " << quotedText(output, "") << " was not touched\n";
        return 1;
    }
    // The output file is first touched here, once generation and the end of the set-up have both
    // succeeded.
    if (std::string failure = writeWholeFile(output, g.text); !failure.empty()) {
        report({"veltrane: " + failure});
        return 1;
    }
    std::cerr << "veltrane: " << quotedText(m.name, "") << ": wrote " << quotedText(output, "") << ": "
              << plural(g.blocks, "port-interface block") << ", " << plural(g.withoutRecords, "vector-interface block")
              << " without records\n";
    return 0;
}

}  // namespace hostsim::kgx
