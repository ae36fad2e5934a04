// tgtsim's command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "extlink/wire.h"

namespace tgtsim {

// The largest parameter vector tgtsim holds: 4 Mi doubles (32 MB, and as much again
// while a download is applied). A download may carry no more entries than the vector
// has elements.
inline constexpr long kMaxParams = 1L << 22;
// The longest idle timeout and message deadline, in seconds: a day.
inline constexpr double kMaxIdleTimeout = 86400;
// A long download may take longer than the message deadline: one more second for
// each MiB of payload, the slowest rate at which a download is still waited for.
inline constexpr double kMinPayloadBytesPerSecond = 1 << 20;

struct Options {
    std::string address = "127.0.0.1";  // IPv4 address to listen on
    int port = extlink::kDefaultPort;   // 0: a free port chosen by the system
    bool bigEndian = false;             // byte order announced in CONN_RESPONSE
    int realSize = 8;                   // real size announced: 4 or 8
    std::array<uint32_t, 4> checksum{}; // the model checksum, word 0 first
    long params = 1024;                 // elements of the parameter vector, 0 to kMaxParams
    double idleTimeout = 10;            // seconds a connection may stay silent; above 0
    // Seconds from a message's first byte to its last (plus a second per MiB of
    // payload), past which the connection is closed; above 0.
    double messageTimeout = 10;
    bool printPort = false;             // bound port on standard output once listening
    std::string logPath;                // empty: the log goes to standard output
    bool quiet = false;                 // one log line per message, not per parameter
    bool help = false;
    // --model: the model file the checksum and parameter vector come from (in place of
    // --checksum and --params); empty without it.
    std::string model;
    // A run of the model (--model only):
    std::optional<double> stop;  // the last step's time, included; none: until stopped
    std::string board = "sim";   // "sim": the simulated board; "hw": the real I/O ports
    std::string csv;             // the loggers' signals as CSV; empty: none
    std::string portLog;         // the simulated board's access log; empty: none
    std::string serve;           // "[ADDRESS:]PORT" of the live page; empty: none
};

// What --model gives, once the model is set up (targetsim/model_target.h): its name,
// and each parameter's name and value, in vector order.
struct ModelParameters {
    std::string name;
    std::vector<std::string> names;
    std::vector<double> values;
};

// The text --help prints: the usage line, what tgtsim does, and every option.
std::string usage();

// Fills `options` from the arguments; false with a one-line `error` when they are
// not understood.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

}  // namespace tgtsim
