// veltrane: the stand-in host on the command line.
//   veltrane call NAME ARG...   a command-line call of plug-in NAME
//   veltrane call --sizes NAME ARG...   the same, the size column shown with its field names
//   veltrane info NAME          the plug-in's string table
//   veltrane sim MODEL ...      runs a model (hostsim/sim_command.h)
//   veltrane kgx MODEL ...      writes the model's code-generation file (hostsim/kgx/)
//   veltrane ext MODEL ...      tunes a running target in external mode (hostsim/ext/)
//   veltrane blocks [NAME]      the blocks a model can use (hostsim/blocks/)
//   veltrane help [COMMAND]     what the commands and their options are
// Plug-ins are found beside this program, or in the folders given with --path (before
// or after the command). A mistyped command or option is named, with its close matches.
#include <CLI/CLI.hpp>

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "framework/record.h"
#include "hostsim/runtime/arguments.h"
#include "hostsim/blocks/blocks_command.h"
#include "hostsim/runtime/close_matches.h"
#include "hostsim/ext/ext_command.h"
#include "hostsim/kgx/kgx_command.h"
#include "hostsim/runtime/record_reference.h"
#include "hostsim/runtime/runtime.h"
#include "hostsim/sim_command.h"
#include "hostsim/runtime/size_fields.h"
#include "hostsim/runtime/string_table.h"
#include "hostsim/runtime/user_text.h"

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
            return fail("veltrane: --sizes: " + hostsim::quotedText(name, "") + " returned no size column");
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
    if (path.empty())
        return fail("veltrane: no plug-in named " + hostsim::quotedText(name) + hostsim::didYouMean(name, loader.available()));
    try {
        for (const std::string &entry : hostsim::readStringTable(path)) std::cout << entry << '\n';
    } catch (const std::exception &e) {
        return fail(std::string("veltrane: ") + e.what());
    }
    return 0;
}

// How the help and the messages name the program: as the README runs it, whatever
// path started it.
constexpr const char *kProgram = "./veltrane";

std::string versionText() {
    return std::string("veltrane, the stand-in host of the Veltrane 5.2 add-ons: it loads plug-ins built for block "
                       "records of version ") +
           std::to_string(PLX_VERSION_VECTOR) + " (vector interface) and " + std::to_string(PLX_VERSION_PORT) +
           " (port interface)";
}

// A word that is an option, not a value: a number such as -1 or -2.5 is a value.
bool looksLikeOption(const std::string &word) {
    return word.size() > 1 && word[0] == '-' && !hostsim::parseNumber(word);
}

// "--stop", "-o", ...: the options a command understands, its parent's included.
std::vector<std::string> optionNames(const CLI::App &command) {
    std::vector<std::string> names;
    for (const CLI::App *app = &command; app; app = app->get_parent())
        for (const CLI::Option *o : app->get_options()) {
            for (const std::string &l : o->get_lnames()) names.push_back("--" + l);
            for (const std::string &s : o->get_snames()) names.push_back("-" + s);
        }
    return names;
}

// The first word of the command line that no option or argument of command took.
int unexpected(const CLI::App &command, const std::string &word) {
    const std::string what = command.get_parent() ? " of " + command.get_name() : "";
    if (looksLikeOption(word)) {
        const std::string name = word.substr(0, word.find('='));
        return fail("veltrane: unknown option " + hostsim::quotedText(name) + what + hostsim::didYouMean(name, optionNames(command)) +
                    " (" + kProgram + " help" + (command.get_parent() ? " " + command.get_name() : "") +
                    " lists its options)");
    }
    return fail("veltrane: unexpected argument " + hostsim::quotedText(word) + what + " (" + kProgram + " help" +
                (command.get_parent() ? " " + command.get_name() : "") + " shows what it takes)");
}

// The program's own help, whichever command was given.
std::string topHelp(const CLI::App &app) {
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
}

// Where the command stands in the words after the program's name: the first word
// that is neither an option nor the folder of a --path.
std::optional<std::size_t> commandWord(const std::vector<std::string> &words) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k] == "--path" || words[k] == "-p") {
            ++k;
            continue;
        }
        if (!looksLikeOption(words[k])) return k;
    }
    return std::nullopt;
}

int unknownCommand(const CLI::App &app, const std::string &word) {
    std::vector<std::string> commands;
    for (const CLI::App *c : app.get_subcommands({})) commands.push_back(c->get_name());
    return fail("veltrane: unknown command " + hostsim::quotedText(word) + hostsim::didYouMean(word, commands) + " (" + kProgram +
                " help lists the commands)");
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"veltrane: the stand-in host that loads and drives the plug-ins", kProgram};
    app.set_version_flag("--version", versionText());
    app.footer(std::string(kProgram) + " help COMMAND shows a command's options; " + kProgram +
               " blocks lists the blocks a model can use.");
    // Unknown words are named by unexpected() and unknownCommand(), with close matches.
    app.allow_extras();
    // Options of veltrane's own (--path) may also follow the command.
    app.fallthrough();
    std::vector<std::string> path;
    // One folder per --path (so that a word after it is the command's); it may be given again.
    app.add_option("-p,--path", path, "folder to look for plug-ins in, before the program's own; may be given again")
        ->allow_extra_args(false);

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
    sim->add_flag("--realtime", simOptions.realtime,
                  "pace the steps to the wall clock, at a real-time priority where allowed, and report their lateness");
    sim->add_option("--log", simOptions.log, "write the loggers' signals to this CSV file");
    sim->add_option("--plot", simOptions.plot, "draw the loggers' signals into this SVG file (or PNG: FILE.png)");
    sim->add_option("--from", simOptions.from, "the plot's window starts at this time in seconds (default 0)");
    sim->add_option("--to", simOptions.to, "the plot's window ends at this time in seconds (default: the stop time)");
    sim->add_option("--port-log", simOptions.portLog, "write the simulated board's port accesses to this file");
    sim->add_flag("--describe", simOptions.describe,
                  "print the set-up model (running order, widths, sample times, calls, tunable parameters, "
                  "checksum) and stop, without running it");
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

    hostsim::blocks::BlocksOptions blocksOptions;
    CLI::App *blocks = app.add_subcommand(
        "blocks", "list the blocks a model can use (plug-ins found and built-in kinds), or show one in full");
    blocks->add_option("name", blocksOptions.name, "a plug-in or built-in kind: show it in full");
    blocks->add_flag("--markdown", blocksOptions.markdown, "print the README's tables of the blocks");

    // Listed for the help and the close matches; main answers it before parsing.
    app.add_subcommand("help", "show the commands, or one command's options: veltrane help [COMMAND]");

    // call takes its own words: everything from NAME on is the plug-in's (runCall).
    call->fallthrough(false);

    // help COMMAND names a command without running it, which the parser would do.
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (const std::optional<std::size_t> at = commandWord(words); at && words[*at] == "help") {
        if (*at + 1 >= words.size()) {
            std::cout << topHelp(app);
            return 0;
        }
        for (const CLI::App *c : app.get_subcommands({}))
            if (c->get_name() == words[*at + 1]) {
                std::cout << c->help(kProgram);
                return 0;
            }
        return unknownCommand(app, words[*at + 1]);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // A mistyped option said first: it may be why something seems missing.
        for (const std::string &word : app.remaining())
            if (looksLikeOption(word) && e.get_exit_code() != 0) return unexpected(app, word);
        // Help and the version are a success; any other wrong command line is status 1.
        return app.exit(e) == 0 ? 0 : 1;
    }

    // The command and what it left over; call's words after NAME are the plug-in's.
    const std::vector<CLI::App *> given = app.get_subcommands();
    CLI::App *command = given.empty() ? nullptr : given.front();
    if (!command) {
        const std::vector<std::string> rest = app.remaining();
        for (const std::string &word : rest)
            if (!looksLikeOption(word)) return unknownCommand(app, word);
        if (!rest.empty()) return unexpected(app, rest.front());
        std::cerr << topHelp(app);
        return fail("veltrane: a command is required");
    }
    // A word left over is the command's unless it stood before the command.
    auto leftOver = [&](const std::string &word) {
        const auto at = std::find(words.begin(), words.end(), word);
        const std::optional<std::size_t> commandAt = commandWord(words);
        const bool before = commandAt && at - words.begin() < static_cast<std::ptrdiff_t>(*commandAt);
        return unexpected(before ? app : *command, word);
    };
    if (command != call && !command->remaining().empty()) return leftOver(command->remaining().front());
    if (command != call && !app.remaining().empty()) return leftOver(app.remaining().front());

    path.push_back(hostsim::executableDir());
    if (command == call) {
        std::vector<std::string> words = call->remaining();
        // The parser stops at a --path after call; it and call's own options may follow
        // it. Any other word before NAME that looks like an option is a mistyped one
        // (a plug-in's name never starts with '-').
        while (!words.empty() && looksLikeOption(words.front())) {
            const std::string option = words.front();
            const bool valued = option == "--path" || option == "-p" || option == "--nlhs";
            if (valued && words.size() < 2) return fail("veltrane: " + option + " needs a value");
            if (option == "--sizes") {
                sizes = true;
            } else if (option == "--nlhs") {
                const std::optional<double> n = hostsim::parseNumber(words[1]);
                if (!n || !(*n >= INT_MIN && *n <= INT_MAX) || *n != std::trunc(*n)) return fail("veltrane: --nlhs needs a whole number, not " + words[1]);
                nlhs = static_cast<int>(*n);
            } else if (option.rfind("--path=", 0) == 0) {
                path.insert(path.end() - 1, option.substr(7));
            } else if (valued) {
                path.insert(path.end() - 1, words[1]);
            } else {
                return unexpected(*call, option);
            }
            words.erase(words.begin(), words.begin() + (valued ? 2 : 1));
        }
        if (words.empty()) {
            app.exit(CLI::RequiredError("name"));
            return 1;
        }
        const std::string name = words.front();
        words.erase(words.begin());
        hostsim::Loader loader(path);
        return runCall(loader, name, nlhs, words, sizes);
    }
    hostsim::Loader loader(path);
    if (command == sim) return hostsim::runSim(simOptions, loader);
    if (command == kgx) return hostsim::kgx::runKgx(kgxOptions, loader);
    if (command == ext) return hostsim::ext::runExt(extOptions, loader);
    if (command == blocks) return hostsim::blocks::runBlocks(blocksOptions, loader);
    return runInfo(loader, infoName);
}
