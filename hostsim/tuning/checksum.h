// The model checksum: four 32-bit words that identify a model's structure, the same
// on every platform and in every run. The host proves with them that a target runs
// code built from this model. They come from the structure of the set-up model only
// (the base step, the blocks with their names, plug-ins or kinds, resolved port widths
// and sample times, the layout of the parameter vector, the lines, calls and
// subsystems), never from a parameter's value: tuning a value keeps the checksum,
// any structural change gives another.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hostsim/sim/setup.h"

namespace hostsim::tuning {

using Checksum = std::array<uint32_t, 4>;  // word 0 first, as the handshake sends them

Checksum modelChecksum(const sim::Simulation &sim);

// "0x6c62272e 0x07bb0142 0x62b82175 0x6295c58d": the words in order, 8 hex digits each.
std::string checksumText(const Checksum &c);

}  // namespace hostsim::tuning
