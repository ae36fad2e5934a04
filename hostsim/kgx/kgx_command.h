// veltrane kgx MODEL [-o FILE.kgx]: sets the model up as veltrane sim does (the same
// checks and messages), then writes its code-generation file. Exit status 0 when the
// whole file was written, 1 otherwise; a failure leaves no file under the output name
// (and an older file there as it was).
#pragma once

#include <string>

#include "hostsim/runtime/runtime.h"

namespace hostsim::kgx {

struct KgxOptions {
    std::string model;
    std::string output;  // empty: <model name>.kgx in the current folder
};

int runKgx(const KgxOptions &options, Loader &loader);

// The output name when none is given: the model's name with .kgx, or the model
// file's stem with .kgx when the name is no plain file name (it holds a '/', or is
// empty, "." or "..").
std::string defaultOutput(const std::string &modelName, const std::string &modelFile);

}  // namespace hostsim::kgx
