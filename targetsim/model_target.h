// tgtsim --model: the target takes its checksum and parameter vector from a model
// file, set up through the plug-ins beside the tgtsim program with the host's own
// code (hostsim/tuning), so that it proves exactly the checksum veltrane computes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "targetsim/options.h"

namespace tgtsim {

// Reads and sets up options.model, then sets options.checksum and options.params and
// fills `model`. What the blocks print while set up goes to `log`. False with
// `messages` (one per problem, each naming the model file) when the model cannot be
// used.
bool loadModel(Options &options, ModelParameters &model, std::FILE *log, std::vector<std::string> &messages);

}  // namespace tgtsim
