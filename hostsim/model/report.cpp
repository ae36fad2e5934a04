// Reporting a model's problems on standard error.
#include "hostsim/model/report.h"

#include <cstdio>
#include <iostream>

#include "hostsim/model/reader.h"

namespace hostsim::model {

void report(const std::vector<std::string> &messages) {
    // What has gone through stdio may still sit in the stdout buffer, so without this flush the
    // messages could overtake it.
    std::fflush(stdout);
    for (const std::string &message : messages) std::cerr << message << "\n";
}

std::string plural(long long n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::optional<Model> readModelOrReport(const std::string &path) {
    try {
        return readModel(path);
    } catch (const ModelError &e) {
        // Other exceptions pass through to the caller; an empty result means exactly that the
        // messages are already out.
        report(e.messages());
        return std::nullopt;
    }
}

}  // namespace hostsim::model
