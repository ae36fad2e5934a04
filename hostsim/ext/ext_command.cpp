// The ext command: the model and the names on the command line checked before
// anything connects, the set-up for the checksum, then the actions.
#include "hostsim/ext/ext_command.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "hostsim/runtime/arguments.h"
#include "hostsim/blocks/catalog.h"
#include "hostsim/ext/interactive.h"
#include "hostsim/ext/parameter_names.h"
#include "hostsim/ext/parameter_value.h"
#include "hostsim/ext/tuner.h"
#include "hostsim/model/reader.h"
#include "hostsim/model/report.h"
#include "hostsim/runtime/user_text.h"
#include "hostsim/tuning/model_tuning.h"

namespace hostsim::ext {

namespace {

using model::report;

// Carries the command from its options to an exit status. runExt checks the port, reads the model
// and lets resolve turn names and values into indices and numbers, so that a mistyped name costs
// neither a set-up nor a connection. It then sets the model up and passes control to act, which
// loads the link, fills a Tuner and either lists the parameters or connects and downloads. When
// act returns, with success or failure, endSetUp follows, and a problem there turns success into
// status 1.
constexpr int kLowestPort = 256, kHighestPort = 65535;  // the ports the link accepts

// The index counts in the vector from tuning::parameterVector, but act uses it on the Tuner, so
// both must number the parameters alike.
struct Change {
    std::size_t index;
    double value;
};

// The --set and --download names as vector indices; one message per problem.
bool resolve(const ExtOptions &options, const model::Model &m, const tuning::ParameterVector &v,
             std::vector<Change> &changes, std::vector<std::size_t> &named, std::vector<std::string> &problems) {
    for (const std::string &assignment : options.set) {
        // The first equals sign splits the text: "dac.3[0]=1.5" gives the name "dac.3[0]" and the
        // value "1.5". An empty name or value passes this test and is left to lookUp and
        // parameterValue.
        const std::size_t eq = assignment.find('=');
        if (eq == std::string::npos) {
            problems.push_back("veltrane: --set " + quotedText(assignment, "") +
                               ": write NAME=VALUE, such as --set dac.3[0]=1.5");
            continue;
        }
        const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
        const Lookup found = lookUp(m, v, name);
        std::string valueProblem;
        const std::optional<double> value = parameterValue(text, valueProblem);
        // Both halves have been examined by now, so an assignment with a bad name and a bad value
        // yields two messages at once.
        if (!found.index) problems.push_back("veltrane: --set " + quotedText(assignment, "") + ": " + found.problem);
        if (!value) problems.push_back("veltrane: --set " + quotedText(assignment, "") + ": " + valueProblem);
        if (found.index && value) changes.push_back({*found.index, *value});
    }
    for (const std::string &name : options.download) {
        const Lookup found = lookUp(m, v, name);
        if (!found.index)
            problems.push_back("veltrane: --download " + quotedText(name, "") + ": " + found.problem);
        else
            named.push_back(*found.index);
    }
    // This relies on the caller passing an empty problems list. On false, changes and named may be
    // partly filled and are not to be used.
    return problems.empty();
}

// Declared ahead because runExt calls it; the unnamed namespace reopened below is the same one, so
// this is the function defined there.
int act(const ExtOptions &options, const model::Model &m, tuning::TunableModel &tuning, Loader &loader,
        const std::vector<Change> &changes, const std::vector<std::size_t> &named);

}  // namespace

int runExt(const ExtOptions &options, Loader &loader) {
    if (options.target.port < kLowestPort || options.target.port > kHighestPort) {
        report({"veltrane: --port must be from 256 to 65535, not " + std::to_string(options.target.port)});
        return 1;
    }
    std::optional<model::Model> read = model::readModelOrReport(options.model);
    if (!read) return 1;
    const model::Model &m = *read;
    std::vector<Change> changes;
    std::vector<std::size_t> named;
    std::vector<std::string> problems;
    if (!resolve(options, m, tuning::parameterVector(m), changes, named, problems)) {
        report(problems);
        return 1;
    }

    setEcho(true);
    // The set-up stays for the blocks' checks of each download, and ends with the command.
    tuning::TunableModel tuning;
    try {
        // Thrown as a ModelError to share the handler below with set-up failures. Neither path
        // reaches endSetUp.
        if (std::string failure = tuning::offTheHardware(); !failure.empty()) throw model::ModelError({failure});
        tuning = tuning::setUpTunable(m, loader);
    } catch (const model::ModelError &e) {
        report(e.messages());
        return 1;
    }
    const int status = act(options, m, tuning, loader, changes, named);
    // act has returned, so its local Tuner is already destroyed when the simulation it worked with
    // is ended.
    const std::vector<std::string> ended = tuning::endSetUp(*tuning.simulation);
    report(ended);
    return ended.empty() ? status : 1;
}

namespace {

int act(const ExtOptions &options, const model::Model &m, tuning::TunableModel &tuning, Loader &loader,
        const std::vector<Change> &changes, const std::vector<std::size_t> &named) {
    // A pointer, since a reference would have to be bound inside the try block and could not be
    // used after it.
    Plugin *link = nullptr;
    try {
        link = &loader.load("tgtlink");
    } catch (const LoadError &e) {
        report({std::string("veltrane: ") + e.what()});
        return 1;
    }
    Tuner tuner(m, tuning, *link, options.target);
    // Applied before the --list branch, so listing and downloading both start from the changed
    // values. If a parameter is set twice, the later assignment is applied last.
    for (const Change &c : changes) tuner.set(c.index, c.value);
    try {
        // Titles only help the reader, so a failure here is reported but neither stops the command
        // nor affects its status.
        tuner.setTitles(blocks::Catalog(loader).parameterTitles(m, tuning.parameters));
    } catch (const blocks::DescriptionError &e) {
        report({std::string("veltrane: ") + e.what() + " (the parameters are listed without their titles)"});
    }
    if (options.list) {
        tuner.list(std::cout);
        return 0;
    }

    if (!tuner.connect()) return 1;
    // The changed parameters, then the named ones not among them; all when neither.
    std::vector<std::size_t> list;
    // Keeps the order of arrival and drops repeats: changes to 3 and 1, then the names 1 and 5,
    // give 3, 1, 5.
    auto add = [&](std::size_t k) {
        if (std::find(list.begin(), list.end(), k) == list.end()) list.push_back(k);
    };
    for (const Change &c : changes) add(c.index);
    for (std::size_t k : named) add(k);
    if (list.empty()) list = tuner.changedOrAll();
    bool ok = tuner.download(list);
    // Both calls stand to the left of && so that they happen even after a failed download; the
    // other way round, a failure would skip them and the connection would not be closed here.
    if (options.interactive)
        ok = runCommands(tuner, std::cin, isatty(STDIN_FILENO) != 0) && ok;
    else
        ok = tuner.close() && ok;
    return ok ? 0 : 1;
}

}  // namespace

}  // namespace hostsim::ext
