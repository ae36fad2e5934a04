// Who the live page's server answers: only requests that carry the run's access token
// (in the URL or in the cookie the page's first answer sets), and only under the name
// the server was asked to serve, so that a page of another site that a browser opens
// cannot read the run or change it, even through a host name of its own that resolves
// to this machine (DNS rebinding).
#pragma once

#include <string>
#include <string_view>

namespace hostsim::live {

// The cookie that carries the token once the page has been opened with it in its URL.
inline constexpr const char *kTokenCookie = "veltrane_token";
// The query parameter that carries it in the URL.
inline constexpr const char *kTokenParameter = "token";
// The header the page's POSTs carry it in.
inline constexpr const char *kTokenHeader = "X-Veltrane-Token";

// 32 hexadecimal digits from the system's random source (getrandom): 128 bits.
// Throws std::runtime_error with the system's reason when it has none.
std::string makeToken();

// Whether `given` is the token, in a time that does not depend on where they differ.
bool sameToken(std::string_view given, std::string_view token);

// The token of a Cookie header ("a=1; veltrane_token=...; b=2"), or empty.
std::string tokenOfCookie(std::string_view cookieHeader);

// Whether a request's Host header names the server: "ADDRESS:PORT", or with the
// address 127.0.0.1 also "localhost:PORT" (without the port only for port 80).
bool hostAllowed(std::string_view host, const std::string &address, int port);

}  // namespace hostsim::live
