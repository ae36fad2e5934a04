// Parses tgtsim's command line. CLI11 declares the options and reads the words; each
// value is then checked here, with a message that says what the option needs. An
// option given twice takes its last value, as --big-endian and --little-endian do.
#include "targetsim/options.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "hostsim/live/serve_address.h"

namespace tgtsim {

namespace {

// Turns the command line into Options in two passes over one table of Valued entries. declare()
// ties each entry's string to a CLI11 app, whose parse fills the strings and flags; parseOptions()
// then runs the apply function of each option given, and checks last which options may go
// together. usage() declares the same table without parsing, so the help and the parser cannot
// differ. The first failure sets `error` and returns false, and Options may by then be partly
// filled in.
constexpr const char *kDescription =
    "Serves the external-mode protocol as a real-time target would, one connection at a\n"
    "time: a client that connects while another is served is queued behind it, and is\n"
    "served once that connection ends. A connection on which nothing arrives (or that\n"
    "takes nothing sent to it) for the idle timeout, or whose message does not arrive\n"
    "whole within the message deadline, is closed. A download of more entries than the\n"
    "parameter vector has elements breaks the protocol: the connection is dropped.\n"
    "With --model it runs the model, paced to the wall clock, and a download changes the\n"
    "running model from a step on; with --checksum and --params it only keeps the vector.\n";

// The usage line first, then what tgtsim does, then the options.
class Help : public CLI::Formatter {
public:
    // Left empty because make_usage already puts the description under the usage line.
    std::string make_description(const CLI::App *) const override { return ""; }
    std::string make_usage(const CLI::App *, std::string) const override {
        return std::string("usage: tgtsim [options]\n") + kDescription;
    }
};

// Reads the whole of `text` as a number from 0 to max and leaves `out` alone on failure. "0x1F"
// loses its prefix and gives 31, "010" gives 10, and "0x" is too short to count as a prefix, so it
// is read as decimal and refused at the x.
bool parseUnsigned(std::string_view text, unsigned long long max, unsigned long long &out) {
    if (text.empty()) return false;
    // Decimal, or hexadecimal after 0x; a leading zero does not mean octal.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // strtoull would skip leading spaces and take a sign, turning "-1" into a huge value, so the
    // first character is checked here. A letter such as "a" passes even in decimal, but then
    // nothing is converted and the test of *end refuses it.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
    std::string s(text);
    char *end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an older error
    // would otherwise be taken for one of this call.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Wants exactly as many words as the array has: a comma must follow each word but the last.
// "1,2,3" fails at the third word, which has no comma after it, and "1,2,3,4,5" at the fourth,
// which has one. Words before the bad one are already stored when it returns false.
bool parseChecksum(std::string_view text, std::array<uint32_t, 4> &words) {
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::size_t comma = text.find(',');
        const bool last = w + 1 == words.size();
        if (last != (comma == std::string_view::npos)) return false;
        unsigned long long v;
        // For the last word comma is npos, so substr takes all that is left. An empty word, as in
        // "1,,3,4", is refused by parseUnsigned.
        if (!parseUnsigned(text.substr(0, comma), 0xFFFFFFFFull, v)) return false;
        words[w] = static_cast<uint32_t>(v);
        if (!last) text.remove_prefix(comma + 1);
    }
    return true;
}

// A decimal number of seconds, above 0 and at most kMaxIdleTimeout.
bool parseSeconds(const std::string &text, double &out) {
    // Keeps out what strtod would accept but the option does not: leading spaces, signs, "inf" and
    // "nan".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return false;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A lone "." passes the first test but converts nothing, so *end is still the dot. A number
    // too large for a double comes back as infinity and fails the upper bound.
    if (*end != '\0' || !(v > 0 && v <= kMaxIdleTimeout)) return false;
    out = v;
    return true;
}

// One option that takes a value: its words as given, checked once the command line
// is read.
struct Valued {
    // Also the start of the message when the value is missing, so it is written with its dashes.
    const char *name;
    const char *valueName;  // for --help
    std::string help;
    const char *needs;  // what the option needs, for the message when none is given
    // Stores the value; false with `error` set when it is not one the option takes.
    bool (*apply)(const std::string &value, Options &options, std::string &error);
    // CLI11 writes here through a reference taken in declare(), so from then on the entry must not
    // move: the vector may not grow or be sorted before parsing is over.
    std::string value = {};
    // Set by declare(). Its count() tells an option that was not given from one given without a
    // value; the string is empty in both cases.
    CLI::Option *option = nullptr;
};

// In the order --help lists them.
std::vector<Valued> valuedOptions() {
    // This is also the order in which parseOptions applies the values: with both --port and
    // --params wrong, the message is about --port, wherever they stand on the command line. The
    // lambdas capture nothing, which lets them convert to the plain function pointer in Valued.
    return {
        {"--address", "ADDR", "IPv4 address to listen on (default 127.0.0.1)", "an IPv4 address",
         [](const std::string &v, Options &o, std::string &error) {
             in_addr parsed;
             // The parsed form serves only as the check; the text itself is kept.
             if (inet_pton(AF_INET, v.c_str(), &parsed) != 1) {
                 error = "--address needs an IPv4 address such as 127.0.0.1, not '" + v + "'";
                 return false;
             }
             o.address = v;
             return true;
         }},
        {"--port", "N", "TCP port to listen on, 0 for any free port (default 17725)", "a port number",
         [](const std::string &v, Options &o, std::string &error) {
             unsigned long long n;
             if (!parseUnsigned(v, 65535, n)) {
                 error = "--port needs a number from 0 to 65535, not '" + v + "'";
                 return false;
             }
             o.port = static_cast<int>(n);
             return true;
         }},
        {"--real-size", "4|8", "announce the size of the target's real type (default 8)", "4 or 8",
         [](const std::string &v, Options &o, std::string &error) {
             unsigned long long n;
             // When parseUnsigned fails, n is not set; the || stops before it is read.
             if (!parseUnsigned(v, 8, n) || (n != 4 && n != 8)) {
                 error = "--real-size needs 4 or 8, not '" + v + "'";
                 return false;
             }
             o.realSize = static_cast<int>(n);
             return true;
         }},
        {"--model", "MODEL",
         "run the model file, its checksum and parameters (named, with their values) taken from it; not with "
         "--checksum or --params",
         "a model file",
         [](const std::string &v, Options &o, std::string &) {
             o.model = v;
             return true;
         }},
        {"--checksum", "W0,W1,W2,W3", "the model checksum: four 32-bit words, decimal or 0x hex",
         "four words W0,W1,W2,W3",
         [](const std::string &v, Options &o, std::string &error) {
             // The words go straight into the options, so a refused value can leave some of them
             // changed; the caller must not use the options after a failure.
             if (!parseChecksum(v, o.checksum)) {
                 error = "--checksum needs four 32-bit words W0,W1,W2,W3, not '" + v + "'";
                 return false;
             }
             return true;
         }},
        {"--params", "N",
         "elements of the target's parameter vector, at most " + std::to_string(kMaxParams) + " (default 1024)",
         "a parameter count",
         [](const std::string &v, Options &o, std::string &error) {
             unsigned long long n;
             if (!parseUnsigned(v, static_cast<unsigned long long>(kMaxParams), n)) {
                 error = "--params needs a count from 0 to " + std::to_string(kMaxParams) + ", not '" + v + "'";
                 return false;
             }
             o.params = static_cast<long>(n);
             return true;
         }},
        {"--idle-timeout", "SECONDS",
         "close a connection idle for SECONDS, decimals allowed (default 10)",
         "a number of seconds",
         [](const std::string &v, Options &o, std::string &error) {
             if (!parseSeconds(v, o.idleTimeout)) {
                 error = "--idle-timeout needs a number of seconds above 0 and at most " +
                         std::to_string(static_cast<long>(kMaxIdleTimeout)) + ", not '" + v + "'";
                 return false;
             }
             return true;
         }},
        {"--message-timeout", "SECONDS",
         "close a connection whose message takes longer than SECONDS from its first byte to its last, one "
         "second more per MiB of payload (default 10)",
         "a number of seconds",
         [](const std::string &v, Options &o, std::string &error) {
             if (!parseSeconds(v, o.messageTimeout)) {
                 error = "--message-timeout needs a number of seconds above 0 and at most " +
                         std::to_string(static_cast<long>(kMaxIdleTimeout)) + ", not '" + v + "'";
                 return false;
             }
             return true;
         }},
        {"--stop", "T", "with --model: run to time T in seconds, T included (default: until stopped)",
         "a time in seconds",
         [](const std::string &v, Options &o, std::string &error) {
             char *end = nullptr;
             const double t = std::strtod(v.c_str(), &end);
             // The test !(t >= 0) refuses NaN as well as negative numbers, and HUGE_VAL catches
             // both "inf" and a number too large for a double, such as 1e999. Zero is accepted.
             if (*end != '\0' || !(t >= 0) || t == HUGE_VAL) {
                 error = "--stop needs a number of seconds, 0 or more, not '" + v + "'";
                 return false;
             }
             o.stop = t;
             return true;
         }},
        {"--board", "sim|hw",
         "with --model: the PC-bus blocks reach the simulated board (sim, the default) or the real I/O ports (hw)",
         "sim or hw",
         [](const std::string &v, Options &o, std::string &error) {
             if (v != "sim" && v != "hw") {
                 error = "--board needs sim or hw, not '" + v + "'";
                 return false;
             }
             o.board = v;
             return true;
         }},
        {"--csv", "FILE", "with --model: the loggers' signals as CSV, written as the run goes", "a file name",
         [](const std::string &v, Options &o, std::string &) {
             o.csv = v;
             return true;
         }},
        {"--port-log", "FILE", "with --model and the simulated board: every port access, written as the run goes",
         "a file name",
         [](const std::string &v, Options &o, std::string &) {
             o.portLog = v;
             return true;
         }},
        {"--serve", "[ADDR:]PORT",
         "with --model: serve a live page of the run (127.0.0.1 unless given; port 0: any free one)",
         "[ADDRESS:]PORT",
         [](const std::string &v, Options &o, std::string &error) {
             hostsim::live::ServeAddress checked;
             // parseServeAddress words its own error. Only the text is stored, and runModel parses
             // it again when it starts the page.
             if (!hostsim::live::parseServeAddress(v, checked, error)) return false;
             o.serve = v;
             return true;
         }},
        {"--log", "FILE", "write the message log to FILE instead of standard output", "a file name",
         [](const std::string &v, Options &o, std::string &) {
             o.logPath = v;
             return true;
         }},
    };
}

// The app keeps references into `valued` and `options`, so both must outlive it and stay where
// they are while it parses.
void declare(CLI::App &app, std::vector<Valued> &valued, Options &options) {
    app.formatter(std::make_shared<Help>());
    app.get_formatter()->column_width(28);
    // Unknown words are reported by parseOptions, in its own words; so is --help.
    app.allow_extras();
    // Removes CLI11's built-in help flag, and must come before -h,--help is declared below, as a
    // second option of the same name is refused. The built-in one would also make parse() throw,
    // which parseOptions would report as an error.
    app.set_help_flag();
    for (Valued &v : valued) {
        // An option without a value reads as an empty one, reported as missing.
        v.option = app.add_option(v.name, v.value, v.help)
                       ->expected(0, 1)
                       ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                       ->type_name(v.valueName);
    }
    // Neither byte-order flag is tied to a variable: two separate flags would not show which came
    // last, so parseOptions reads that from the parse order.
    app.add_flag("--big-endian")->description("announce a big-endian target");
    app.add_flag("--little-endian")->description("announce a little-endian target (the default)");
    app.add_flag("--print-port", options.printPort, "print the port on standard output once listening");
    app.add_flag("--quiet", options.quiet,
                 "log each message, not each applied parameter (ignored entries: their count and the first few)");
    // An ordinary flag, so the other checks still run: --help beside a bad value gives the error,
    // not the help.
    app.add_flag("-h,--help", options.help, "print this text");
}

}  // namespace

// The options and the table here exist only to be declared; nothing is parsed into them.
std::string usage() {
    CLI::App app;
    std::vector<Valued> valued = valuedOptions();
    Options options;
    declare(app, valued, options);
    return app.help();
}

bool parseOptions(int argc, char **argv, Options &options, std::string &error) {
    CLI::App app;
    std::vector<Valued> valued = valuedOptions();
    declare(app, valued, options);
    try {
        // Fills the strings of `valued` and the flags of `options`; no value has been checked when
        // it returns.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        error = e.what();
        return false;
    }
    // Of the byte-order flags, the last one given counts.
    for (const CLI::Option *given : app.parse_order()) {
        // Each flag overwrites the one before: "--big-endian --little-endian" sets true, then
        // false. With neither given, bigEndian keeps the value it came with.
        if (given->get_name() == "--big-endian") options.bigEndian = true;
        if (given->get_name() == "--little-endian") options.bigEndian = false;
    }
    // allow_extras collects stray words here too, not only those with dashes. They are reported
    // before any value is checked, so a misspelt option is named first.
    if (!app.remaining().empty()) {
        error = "unknown option '" + app.remaining().front() + "'";
        return false;
    }
    for (Valued &v : valued) {
        // An option that was not given is skipped, so its field keeps its default.
        if (v.option->count() == 0) continue;
        if (v.value.empty()) {
            error = std::string(v.name) + " needs " + v.needs;
            return false;
        }
        if (!v.apply(v.value, options, error)) return false;
    }
    // A run needs a model.
    for (const char *runOption : {"--stop", "--board", "--csv", "--port-log", "--serve"}) {
        // Asks whether the option was given, not what it holds, so "--board sim" without a model
        // is refused although sim is the default. This has to follow the loop above, which fills
        // in options.model.
        if (options.model.empty() && app.count(runOption) > 0) {
            error = std::string(runOption) + " is for a run of a model: give it with --model";
            return false;
        }
    }
    // With hw a model is certain here, because --board without one has already been refused.
    if (options.board == "hw" && !options.portLog.empty()) {
        error = "--port-log needs the simulated board (--board sim)";
        return false;
    }
    // The model gives both; one from each place could not agree.
    for (const char *explicitOption : {"--checksum", "--params"}) {
        // count() is needed here too: a --params equal to the default could not be told from one
        // left out by its value.
        if (!options.model.empty() && app.count(explicitOption) > 0) {
            error = std::string("--model takes the checksum and the parameter vector from the model: give ") +
                    explicitOption + " only without --model";
            return false;
        }
    }
    return true;
}

}  // namespace tgtsim
