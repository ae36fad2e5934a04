// Parses tgtsim's command line.
#include "targetsim/options.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tgtsim {

const char *const kUsage =
    "usage: tgtsim [options]\n"
    "Serves the external-mode protocol as a real-time target would.\n"
    "  --address ADDR        IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N              TCP port to listen on, 0 for any free port (default 17725)\n"
    "  --big-endian          announce a big-endian target\n"
    "  --little-endian       announce a little-endian target (the default)\n"
    "  --real-size 4|8       announce the size of the target's real type (default 8)\n"
    "  --checksum W0,W1,W2,W3\n"
    "                        the model checksum: four 32-bit words, decimal or 0x hex\n"
    "                        (default 0,0,0,0)\n"
    "  --params N            elements of the target's parameter vector (default 1024)\n"
    "  --print-port          print the port on standard output once listening\n"
    "  --log FILE            write the log to FILE instead of standard output\n"
    "  --quiet               log each message, not each applied parameter\n"
    "  --help                print this text\n";

namespace {

bool parseUnsigned(std::string_view text, unsigned long long max, unsigned long long &out) {
    if (text.empty()) return false;
    // Decimal, or hexadecimal after 0x; a leading zero does not mean octal.
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
    std::string s(text);
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

bool parseChecksum(std::string_view text, std::array<uint32_t, 4> &words) {
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::size_t comma = text.find(',');
        const bool last = w + 1 == words.size();
        if (last != (comma == std::string_view::npos)) return false;
        unsigned long long v;
        if (!parseUnsigned(text.substr(0, comma), 0xFFFFFFFFull, v)) return false;
        words[w] = static_cast<uint32_t>(v);
        if (!last) text.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace

bool parseOptions(int argc, char **argv, Options &options, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needsValue = [&](const char *what) {
            if (value) return true;
            error = std::string(arg) + " needs " + what;
            return false;
        };
        unsigned long long n;
        if (arg == "--help") {
            options.help = true;
        } else if (arg == "--big-endian") {
            options.bigEndian = true;
        } else if (arg == "--little-endian") {
            options.bigEndian = false;
        } else if (arg == "--print-port") {
            options.printPort = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--address") {
            if (!needsValue("an IPv4 address")) return false;
            in_addr parsed;
            if (inet_pton(AF_INET, value, &parsed) != 1) {
                error = "--address needs an IPv4 address such as 127.0.0.1, not '" +
                        std::string(value) + "'";
                return false;
            }
            options.address = value;
            ++i;
        } else if (arg == "--port") {
            if (!needsValue("a port number")) return false;
            if (!parseUnsigned(value, 65535, n)) {
                error = "--port needs a number from 0 to 65535, not '" + std::string(value) + "'";
                return false;
            }
            options.port = static_cast<int>(n);
            ++i;
        } else if (arg == "--real-size") {
            if (!needsValue("4 or 8")) return false;
            if (!parseUnsigned(value, 8, n) || (n != 4 && n != 8)) {
                error = "--real-size needs 4 or 8, not '" + std::string(value) + "'";
                return false;
            }
            options.realSize = static_cast<int>(n);
            ++i;
        } else if (arg == "--checksum") {
            if (!needsValue("four words W0,W1,W2,W3")) return false;
            if (!parseChecksum(value, options.checksum)) {
                error = "--checksum needs four 32-bit words W0,W1,W2,W3, not '" +
                        std::string(value) + "'";
                return false;
            }
            ++i;
        } else if (arg == "--params") {
            if (!needsValue("a parameter count")) return false;
            if (!parseUnsigned(value, 0x7FFFFFFF, n)) {
                error = "--params needs a count from 0 to 2147483647, not '" +
                        std::string(value) + "'";
                return false;
            }
            options.params = static_cast<long>(n);
            ++i;
        } else if (arg == "--log") {
            if (!needsValue("a file name")) return false;
            options.logPath = value;
            ++i;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    return true;
}

}  // namespace tgtsim
