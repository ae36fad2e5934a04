// The address a live page is served on, as --serve takes it: "[ADDRESS:]PORT".
#pragma once

#include <string>

namespace hostsim::live {

struct ServeAddress {
    std::string address = "127.0.0.1";  // loopback unless given
    int port = 0;                       // 0: a free port, chosen by the system
};

// Reads "PORT" or "ADDRESS:PORT" (an IPv4 address of one interface, a port from 0 to
// 65535); false with a one-line `error` that names the option's value otherwise.
bool parseServeAddress(const std::string &text, ServeAddress &out, std::string &error);

}  // namespace hostsim::live
