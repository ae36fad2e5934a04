// Backing step memory with huge pages leaves every value where it was, and passes
// over addresses outside the heap (the program's code, its constants, the stack).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostsim/sim/huge_pages.h"

namespace {

TEST(HugePages, BackedMemoryKeepsItsValuesAndOtherAddressesAreLeftAlone) {
    std::vector<uint64_t> memory(1 << 20);  // 8 MB: several whole huge-page frames
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = i * 0x9E3779B97F4A7C15u;
    std::vector<const void *> addresses;
    for (std::size_t i = 0; i < memory.size(); i += 512) addresses.push_back(&memory[i]);
    static const char constant[] = "read-only";
    int onTheStack = 5;
    addresses.push_back(constant);
    addresses.push_back(reinterpret_cast<const void *>(&hostsim::sim::backWithHugePages));
    addresses.push_back(&onTheStack);
    hostsim::sim::backWithHugePages(addresses);
    for (std::size_t i = 0; i < memory.size(); ++i) ASSERT_EQ(memory[i], i * 0x9E3779B97F4A7C15u) << "word " << i;
    memory.back() = 1;  // still writable
    EXPECT_EQ(memory.back(), 1u);
    EXPECT_STREQ(constant, "read-only");
    EXPECT_EQ(onTheStack, 5);
}

}  // namespace
