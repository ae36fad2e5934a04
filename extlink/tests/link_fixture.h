// What the link's plug-in tests share: an ExternalSim record with its storage, the
// right-hand arguments of a connect action, the real tgtlink.plx loaded through the
// stand-in host's loader, and the wire bytes of the messages.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extlink/tests/fake_target.h"
#include "host/extsim.h"
#include "hostsim/runtime/runtime.h"

namespace extlink::testing {

// A record as the simulator builds it, with the checksum, parameter vector and
// download list it points to.
struct SimRecord {
    ExternalSim sim{};
    std::array<uint32_t, 4> checksum{};
    std::vector<double> values;
    std::vector<int32_t> indices;

    SimRecord(std::vector<double> v = {}, std::vector<int32_t> list = {},
              std::array<uint32_t, 4> words = {})
        : checksum(words), values(std::move(v)), indices(std::move(list)) {
        sim.recordSize = sizeof(ExternalSim);
        std::memset(sim.message, 0, sizeof sim.message);
    }
    // Points the record at its storage and sets the requested actions.
    ExternalSim &prepare(uint32_t actions) {
        sim.actionBits = actions;
        sim.checksum = checksum.data();
        sim.paramCount = static_cast<int32_t>(values.size());
        sim.paramValues = values.data();
        sim.downloadCount = static_cast<int32_t>(indices.size());
        sim.downloadIndices = indices.data();
        return sim;
    }
    std::string message() const { return sim.message; }
};

// Right-hand arguments, kept alive for the call.
struct Args {
    std::vector<hostsim::ArrayPtr> owned;
    std::vector<const hxArray *> list;

    Args() = default;
    Args(Args &&) = default;
    Args &operator=(Args &&) = default;
    Args(std::string name) { add(hostsim::makeText(name)); }
    Args(std::string name, double verbosity) : Args(std::move(name)) {
        add(hostsim::makeScalar(verbosity));
    }
    Args(std::string name, double verbosity, double port) : Args(std::move(name), verbosity) {
        add(hostsim::makeScalar(port));
    }
    Args &add(hostsim::ArrayPtr a) {
        list.push_back(a.get());
        owned.push_back(std::move(a));
        return *this;
    }
};

// The target a connect action reaches: loopback, the given verbosity and port.
inline Args target(int port, double verbosity = 0) { return Args("127.0.0.1", verbosity, port); }

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { hostsim::takeOutput(); }

    // One external-mode call of the plug-in with the record and the arguments.
    hostsim::CallResult act(SimRecord &r, uint32_t actions, Args args = {}) {
        r.prepare(actions);
        return link.call(-1, reinterpret_cast<hxArray **>(&r.sim), static_cast<int>(args.list.size()),
                         args.list.data());
    }
    int locks() const { return link.lockCount(); }

    hostsim::Loader loader{{VA_BIN_DIR}};
    hostsim::Plugin &link = loader.load("tgtlink");
};

inline Bytes header(unsigned char kind, unsigned char b1 = 0, unsigned char b2 = 0,
                    unsigned char b3 = 0, Bytes rest = {0, 0, 0, 0}) {
    return cat({{kind, b1, b2, b3}, rest});
}

// CONN_RESPONSE with its checksum block, the words in the announced byte order.
inline Bytes connResponse(bool big, unsigned char realSize, std::array<uint32_t, 4> words = {}) {
    Bytes out = header(1, 0, big ? 1 : 0, realSize);
    for (uint32_t w : words) {
        Bytes b{static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 24)};
        if (big) std::reverse(b.begin(), b.end());
        out = cat({out, b});
    }
    return out;
}

const Bytes kPdlResponse{3, 0, 0, 0, 0, 0, 0, 0};

}  // namespace extlink::testing
