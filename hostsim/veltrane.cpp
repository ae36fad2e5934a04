// veltrane: the stand-in host on the command line.
//   veltrane call NAME ARG...   a command-line call of plug-in NAME
//   veltrane call --sizes NAME ARG...   the same, the size column shown with its field names
//   veltrane info NAME          the plug-in's string table
//   veltrane sim MODEL ...      runs a model (hostsim/sim_command.h)
//   veltrane kgx MODEL ...      writes the model's code-generation file (hostsim/kgx/)
//   veltrane ext MODEL ...      tunes a running target in external mode (hostsim/ext/)
// Plug-ins are found beside this program, or in the folders given with --path.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "hostsim/arguments.h"
#include "hostsim/ext/ext_command.h"
#include "hostsim/kgx/kgx_command.h"
#include "hostsim/record_reference.h"
#include "hostsim/runtime.h"
#include "hostsim/sim_command.h"
#include "hostsim/size_fields.h"
#include "hostsim/string_table.h"

namespace {

int fail(const std::string &message) {
    std::cerr << message;
    if (message.empty() || message.back() != '\n') std::cerr << '\n';
    return 1;
}

int runCall(hostsim::Loader &loader, const std::string &name, int nlhs,
            const std::vector<std::string> &words, bool sizes) {
    // A negative count is the simulator's host call, whose plhs slot 1 must hold a
    // record address; a command line has none to give.
    if (nlhs < 0) return fail("veltrane: --nlhs must be 0 or more, not " + std::to_string(nlhs));
    std::vector<hostsim::ArrayPtr> args;
    for (std::size_t i = 0; i < words.size(); ++i) {
        try {
            args.push_back(hostsim::parseArgument(words[i]));
        } catch (const hostsim::ArgumentError &e) {
            return fail("veltrane: argument " + std::to_string(i + 1) + ": " + e.what());
        }
    }
    if (args.size() > hostsim::kRecordReferenceSlot &&
        hostsim::isRecordReference(args[hostsim::kRecordReferenceSlot].get()))
        return fail("veltrane: argument 2 is a record reference ([address;5200229]): only a host can "
                    "hand a block record to a plug-in");
    hostsim::Plugin *plugin = nullptr;
    try {
        plugin = &loader.load(name);
    } catch (const hostsim::LoadError &e) {
        return fail(std::string("veltrane: ") + e.what());
    }
    std::vector<const hxArray *> prhs;
    for (const auto &a : args) prhs.push_back(a.get());
    hostsim::setEcho(true);
    hostsim::CallResult r = plugin->call(nlhs, prhs);
    std::fflush(stdout);
    if (!r.ok) return fail(r.error);
    if (sizes) {
        const hxArray *column = r.outputs.empty() ? nullptr : r.outputs[0].get();
        if (!hostsim::writeSizeColumn(std::cout, column))
            return fail("veltrane: --sizes: " + name + " returned no size column");
        return 0;
    }
    for (const auto &out : r.outputs)
        if (out) {
            std::string shown = hostsim::format(out.get());
            std::cout << shown << (shown.empty() || shown.back() != '\n' ? "\n" : "");
        }
    return 0;
}

int runInfo(hostsim::Loader &loader, const std::string &name) {
    std::string path = loader.find(name);
    if (path.empty()) return fail("veltrane: no plug-in named '" + name + "'");
    try {
        for (const std::string &entry : hostsim::readStringTable(path)) std::cout << entry << '\n';
    } catch (const std::exception &e) {
        return fail(std::string("veltrane: ") + e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"veltrane: the stand-in host that loads and drives the plug-ins"};
    app.require_subcommand(1);
    std::vector<std::string> path;
    app.add_option("-p,--path", path, "folder to look for plug-ins in, before the program's own");

    int nlhs = 0;
    CLI::App *call = app.add_subcommand("call", "command-line call of a plug-in: veltrane call NAME ARG...");
    call->add_option("--nlhs", nlhs, "number of left-hand arguments (default 0)");
    bool sizes = false;
    call->add_flag("--sizes", sizes, "show the returned size column with the name of each field");
    // NAME is the first word that is not an option of call's own; it and every word
    // after it are left unparsed, so that each ARG reaches the plug-in as typed, even
    // one that looks like an option of veltrane's (--help).
    call->prefix_command();
    call->footer("NAME: the plug-in's name\n"
                 "ARG: a number (3, -2.5, Inf, NaN), a matrix ([1 2 3], [1;2], []), 'text' or text");

    hostsim::SimOptions simOptions;
    CLI::App *sim = app.add_subcommand("sim", "run a model: veltrane sim MODEL [options]");
    sim->add_option("model", simOptions.model, "the model file (JSON)")->required();
    sim->add_option("--stop", simOptions.stop, "stop time in seconds (default: the model's \"stop\")");
    sim->add_option("--board", simOptions.board, "sim: the simulated PC-bus board (default); hw: the real I/O ports");
    sim->add_flag("--realtime", simOptions.realtime, "pace the steps to the wall clock and report overruns");
    sim->add_option("--log", simOptions.log, "write the loggers' signals to this CSV file");
    sim->add_option("--plot", simOptions.plot, "draw the loggers' signals into this SVG file");
    sim->add_option("--port-log", simOptions.portLog, "write the simulated board's port accesses to this file");
    sim->add_option("--serve", simOptions.serve,
                    "serve a live page of the run on [ADDRESS:]PORT (127.0.0.1 unless given; port 0: any free one); "
                    "paces the run as --realtime");

    hostsim::kgx::KgxOptions kgxOptions;
    CLI::App *kgx = app.add_subcommand("kgx", "write a model's code-generation file: veltrane kgx MODEL [-o FILE.kgx]");
    kgx->add_option("model", kgxOptions.model, "the model file (JSON)")->required();
    kgx->add_option("-o,--output", kgxOptions.output,
                    "the .kgx file to write (default: the model's name with .kgx, in the current folder)");

    hostsim::ext::ExtOptions extOptions;
    CLI::App *ext = app.add_subcommand("ext", "tune a running target from a model: veltrane ext MODEL [options]");
    ext->add_option("model", extOptions.model, "the model file (JSON)")->required();
    ext->add_option("--target", extOptions.target.name, "the target's network name or address (default localhost)");
    ext->add_option("--port", extOptions.target.port, "the target's TCP port (default 17725)");
    ext->add_flag("--verbose", extOptions.target.verbose, "show the link's progress messages");
    ext->add_option("--set", extOptions.set, "NAME=VALUE: change a parameter and download it (NAME such as dac.3[0])")
        ->take_all();
    ext->add_option("--download", extOptions.download, "NAME: download this parameter as the model has it")
        ->take_all();
    ext->add_flag("--interactive", extOptions.interactive,
                  "keep the connection open for set, download, list and close commands from standard input");
    ext->add_flag("--list", extOptions.list, "print the checksum and the tunable parameters; connect to nothing");

    std::string infoName;
    CLI::App *info = app.add_subcommand("info", "print a plug-in's string table");
    info->add_option("name", infoName, "plug-in name")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help is a success; any other wrong command line is status 1, as every error.
        return app.exit(e) == 0 ? 0 : 1;
    }

    path.push_back(hostsim::executableDir());
    hostsim::Loader loader(path);
    if (*call) {
        std::vector<std::string> words = call->remaining();
        if (words.empty()) {
            app.exit(CLI::RequiredError("name"));
            return 1;
        }
        const std::string name = words.front();
        words.erase(words.begin());
        return runCall(loader, name, nlhs, words, sizes);
    }
    if (*sim) return hostsim::runSim(simOptions, loader);
    if (*kgx) return hostsim::kgx::runKgx(kgxOptions, loader);
    if (*ext) return hostsim::ext::runExt(extOptions, loader);
    return runInfo(loader, infoName);
}
