// FNV-1a with a 128-bit state: a fixed, simple hash of a byte stream that gives the
// same value on every platform. It identifies a model's structure; it is no
// protection against anyone who wants two structures with the same value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hostsim::tuning {

class Fnv128 {
public:
    Fnv128();
    void add(const unsigned char *bytes, std::size_t count);
    // The hash as four 32-bit words, the most significant first.
    std::array<uint32_t, 4> words() const;

private:
    // Little-endian limbs: limb_[0] holds bits 0..31.
    std::array<uint32_t, 4> limb_;
};

}  // namespace hostsim::tuning
