// Parsing --serve's value.
#include "hostsim/live/serve_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace hostsim::live {

// Splits the text at its last colon and checks the port first, then the address. The result is
// built in a local that starts with the loopback default, and is copied to the caller only after
// every check, so a refusal leaves `out` untouched.
bool parseServeAddress(const std::string &text, ServeAddress &out, std::string &error) {
    const std::size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    ServeAddress a;
    if (colon != std::string::npos) a.address = text.substr(0, colon);
    unsigned n = 0;
    // Reading into an unsigned refuses "-1", and the test of `end` refuses "80x", where reading
    // stops at the x.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || n > 65535) {
        error = "--serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not '" + text + "'";
        return false;
    }
    in_addr parsed;
    // For ":80" the empty text has replaced the default address, and is refused here.
    if (inet_pton(AF_INET, a.address.c_str(), &parsed) != 1) {
        error = "--serve needs an IPv4 address such as 127.0.0.1 before the port, not '" + a.address + "'";
        return false;
    }
    // Requests must name the address served (against DNS rebinding), and no browser
    // names the address of every interface.
    if (parsed.s_addr == htonl(INADDR_ANY)) {
        error = "--serve needs the address of one of this machine's interfaces, not 0.0.0.0: requests are "
                "answered only when they name the address served";
        return false;
    }
    a.port = static_cast<int>(n);
    out = a;
    return true;
}

}  // namespace hostsim::live
