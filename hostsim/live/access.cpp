// The access token and the checks of a request's names.
#include "hostsim/live/access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hostsim::live {

namespace {

// Makes the run's access token and checks what a request brings: its token, its cookies and its
// Host header. The checks keep no state and report a refusal by their result; makeToken is the one
// that throws.
constexpr std::size_t kTokenBytes = 16;

}  // namespace

std::string makeToken() {
    unsigned char bytes[kTokenBytes];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so it is
    // called until the buffer is full.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes for the live page's access token: ") +
                                     std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA3 gives "a3".
        token += kHex[b >> 4];
        token += kHex[b & 0xF];
    }
    return token;
}

bool sameToken(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty one.
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token[i]);
    return differ == 0;
}

std::string tokenOfCookie(std::string_view cookies) {
    const std::string_view name = kTokenCookie;
    while (!cookies.empty()) {
        const std::size_t semicolon = cookies.find(';');
        std::string_view pair = cookies.substr(0, semicolon);
        cookies = semicolon == std::string_view::npos ? std::string_view() : cookies.substr(semicolon + 1);
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        // The length test makes the index of the '=' valid, and the '=' keeps a longer cookie name
        // with the same start from matching.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

bool hostAllowed(std::string_view host, const std::string &address, int port) {
    const std::string withPort = ":" + std::to_string(port);
    auto names = [&](const std::string &name) {
        return host == name + withPort || (port == 80 && host == name);
    };
    return names(address) || (address == "127.0.0.1" && names("localhost"));
}

}  // namespace hostsim::live
