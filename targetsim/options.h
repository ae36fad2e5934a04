// tgtsim's command line.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tgtsim {

struct Options {
    std::string address = "127.0.0.1";  // IPv4 address to listen on
    int port = 17725;                   // 0: a free port chosen by the system
    bool bigEndian = false;             // byte order announced in CONN_RESPONSE
    int realSize = 8;                   // real size announced: 4 or 8
    std::array<uint32_t, 4> checksum{}; // the model checksum, word 0 first
    long params = 1024;                 // elements of the parameter vector
    bool printPort = false;             // bound port on standard output once listening
    std::string logPath;                // empty: the log goes to standard output
    bool quiet = false;                 // one log line per message, not per parameter
    bool help = false;
};

extern const char *const kUsage;

// Fills `options` from the arguments; false with a one-line `error` when they are
// not understood.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

}  // namespace tgtsim
