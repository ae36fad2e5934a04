// What the veltrane commands that work on a model file (sim, kgx, ext) say
// when the model cannot be used: one message a line on standard error, after what the
// blocks have printed so far.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::model {

void report(const std::vector<std::string> &messages);

// "1 parameter", "3 parameters": a count in a message.
std::string plural(long long n, const char *what);

// The model read and checked from the file at path, or nothing once every problem
// found in it has been reported.
std::optional<Model> readModelOrReport(const std::string &path);

}  // namespace hostsim::model
