// What the tests of tgtsim as a program share: starting it, the messages a link sends
// and the answers it expects, a whole session that proves tgtsim still serves, and a
// run of its command line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "targetsim/launch.h"
#include "targetsim/tests/client.h"
#include "tests/support/process.h"

namespace tgtsim::testing {

inline const std::string kProgram = std::string(VA_BIN_DIR) + "/tgtsim";

inline std::unique_ptr<Launch> startTarget(std::vector<std::string> args) {
    auto target = std::make_unique<Launch>(kProgram, std::move(args));
    std::string error;
    if (!target->start(error)) throw std::runtime_error("tgtsim did not start: " + error);
    return target;
}

inline const Bytes kConnection{0, 0, 0, 0, 0, 0, 0, 0};
inline const Bytes kClose{4, 0, 0, 0, 0, 0, 0, 0};
inline const Bytes kPdlResponse{3, 0, 0, 0, 0, 0, 0, 0};

inline Bytes u32(uint32_t v, bool big = false) {
    Bytes b{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
    if (big) std::reverse(b.begin(), b.end());
    return b;
}

inline Bytes real(double v, int realSize, bool big) {
    Bytes b(static_cast<std::size_t>(realSize));
    if (realSize == 4) {
        const float f = static_cast<float>(v);
        std::memcpy(b.data(), &f, 4);
    } else {
        std::memcpy(b.data(), &v, 8);
    }
    if (big) std::reverse(b.begin(), b.end());
    return b;
}

// A P_DOWNLOAD header announcing `bytes` of payload.
inline Bytes downloadHeader(uint32_t bytes, bool big = false) { return cat({{2, 0, 0, 0}, u32(bytes, big)}); }

struct Entry {
    int32_t index;
    double value;
};

// A P_DOWNLOAD message as the link encodes it.
inline Bytes download(const std::vector<Entry> &entries, int realSize = 8, bool big = false) {
    const std::size_t entrySize = 4 + static_cast<std::size_t>(realSize);
    Bytes message = downloadHeader(static_cast<uint32_t>(entries.size() * entrySize), big);
    message.reserve(message.size() + entries.size() * entrySize);
    for (const Entry &e : entries) {
        const Bytes index = u32(static_cast<uint32_t>(e.index), big), value = real(e.value, realSize, big);
        message.insert(message.end(), index.begin(), index.end());
        message.insert(message.end(), value.begin(), value.end());
    }
    return message;
}

// Sends CONNECTION; returns the CONN_RESPONSE with its checksum block.
inline Bytes handshake(Client &c) {
    c.send(kConnection);
    return c.receive(24);
}

// A whole session on a fresh connection, the target's connection-th, proving the
// target still serves: handshake, a download and the close.
inline void expectServes(Launch &target, int connection) {
    Client c(target.port());
    EXPECT_EQ(handshake(c).size(), 24u);
    c.send(download({{1, 8.5}}));
    EXPECT_EQ(c.receive(8), kPdlResponse);
    c.send(kClose);
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_TRUE(target.waitForLog("CLOSE: connection " + std::to_string(connection) + " closed")) << target.log();
}

// Runs tgtsim with args, for at most a minute.
inline hostsim::ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return hostsim::runProcess(kProgram, args, "", {}, "", 60);
}

// The same with the words of args (separated by single blanks).
inline hostsim::ProcessResult run(const std::string &args) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < args.size();) {
        const std::size_t blank = std::min(args.find(' ', start), args.size());
        words.push_back(args.substr(start, blank - start));
        start = blank + 1;
    }
    return run(std::move(words));
}

// tgtsim refuses the words of args: status 2, the message then the usage on
// standard error, and nothing on standard output.
inline void expectRefused(const std::string &args, const std::string &message) {
    const hostsim::ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.err.substr(0, r.err.find("usage:")), message) << args;
    EXPECT_NE(r.err.find("usage: tgtsim [options]\n"), std::string::npos) << args;
    EXPECT_EQ(r.out, "") << args;
}

}  // namespace tgtsim::testing
