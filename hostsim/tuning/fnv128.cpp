// FNV-1a, 128 bits: for each byte, xor it into the state, then multiply the state by
// the FNV prime 2^88 + 0x13B modulo 2^128. The multiplication is written out on
// 32-bit limbs, so that 32-bit builds (which have no 128-bit integer) compute the
// same value.
#include "hostsim/tuning/fnv128.h"

namespace hostsim::tuning {

namespace {

// The offset basis 0x6c62272e07bb014262b821756295c58d, least significant limb first.
constexpr std::array<uint32_t, 4> kOffsetBasis = {0x6295c58du, 0x62b82175u, 0x07bb0142u, 0x6c62272eu};
// The prime's low part; its high part is 2^88 (limb 2, bit 24).
constexpr uint64_t kPrimeLow = 0x13B;
constexpr int kPrimeHighLimb = 2;
constexpr int kPrimeHighShift = 24;

}  // namespace

Fnv128::Fnv128() : limb_(kOffsetBasis) {}

void Fnv128::add(const unsigned char *bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        limb_[0] ^= bytes[i];
        // state * 2^88: the state shifted up by 2 limbs and 24 bits, cut at 128 bits.
        std::array<uint32_t, 4> high{};
        high[kPrimeHighLimb] = limb_[0] << kPrimeHighShift;
        high[kPrimeHighLimb + 1] = (limb_[1] << kPrimeHighShift) | (limb_[0] >> (32 - kPrimeHighShift));
        // state * 0x13B, plus the shifted state, limb by limb with the carry.
        uint64_t carry = 0;
        for (int k = 0; k < 4; ++k) {
            const uint64_t sum = static_cast<uint64_t>(limb_[k]) * kPrimeLow + high[k] + carry;
            limb_[k] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
    }
}

std::array<uint32_t, 4> Fnv128::words() const { return {limb_[3], limb_[2], limb_[1], limb_[0]}; }

}  // namespace hostsim::tuning
