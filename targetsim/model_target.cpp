// The model's checksum and parameter vector for the target.
#include "targetsim/model_target.h"

#include "hostsim/model/reader.h"
#include "hostsim/tuning/model_tuning.h"

namespace tgtsim {

// Reads the model file, derives its tuning and hands the result over in two parts: checksum and
// count into `options`, names and values into `model`. Both failures, a ModelError and too many
// parameters, return before `options` is touched.
bool loadModel(Options &options, ModelParameters &model, std::FILE *log, std::vector<std::string> &messages) {
    hostsim::tuning::ModelTuning tuning;
    try {
        hostsim::Loader loader({hostsim::executableDir()});
        const hostsim::model::Model m = hostsim::model::readModel(options.model);
        tuning = hostsim::tuning::tuningOf(m, loader);
        model.name = m.name;
    } catch (const hostsim::model::ModelError &e) {
        messages = e.messages();
        return false;
    }
    if (const std::string printed = hostsim::takeOutput(); !printed.empty()) std::fputs(printed.c_str(), log);
    // Exactly kMaxParams (1 << 22 = 4194304) still passes. The check also keeps the count within
    // what --params accepts.
    if (tuning.parameters.size() > static_cast<std::size_t>(kMaxParams)) {
        messages.push_back(options.model + ": its " + std::to_string(tuning.parameters.size()) +
                           " tunable parameters are more than tgtsim holds (" + std::to_string(kMaxParams) + ")");
        return false;
    }
    options.checksum = tuning.checksum;
    options.params = static_cast<long>(tuning.parameters.size());
    // Names and values grow together, so one index serves both.
    for (const hostsim::tuning::Parameter &p : tuning.parameters) {
        model.names.push_back(p.name);
        model.values.push_back(p.value);
    }
    return true;
}

}  // namespace tgtsim
