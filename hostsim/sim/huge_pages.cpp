// Huge-page frames of the step memory, collapsed where the mapping allows it.
#include "hostsim/sim/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; older kernels refuse it with EINVAL
#endif

namespace hostsim::sim {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

struct Mapping {
    std::uintptr_t begin, end;
};

// The private anonymous writable mappings of the process: the heap and the
// allocator's own areas.
std::vector<Mapping> anonymousMappings() {
    std::vector<Mapping> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0, offset = 0, inode = 1;
        char perms[8] = {};
        int nameAt = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %*s %lu %n", &begin, &end, perms, &offset, &inode, &nameAt) < 5)
            continue;
        const std::string name = nameAt > 0 ? line.substr(static_cast<std::size_t>(nameAt)) : "";
        if (std::string(perms) == "rw-p" && inode == 0 && (name.empty() || name == "[heap]"))
            found.push_back({begin, end});
    }
    return found;
}

}  // namespace

void backWithHugePages(const std::vector<const void *> &addresses) {
    std::vector<std::uintptr_t> frames;
    for (const void *a : addresses) frames.push_back(reinterpret_cast<std::uintptr_t>(a) & ~(kHugePage - 1));
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    const std::vector<Mapping> mappings = anonymousMappings();
    for (std::size_t i = 0; i < frames.size();) {
        // Adjacent frames of one mapping go in one request.
        const auto in = std::find_if(mappings.begin(), mappings.end(), [&](const Mapping &m) {
            return m.begin <= frames[i] && frames[i] + kHugePage <= m.end;
        });
        std::size_t j = i + 1;
        if (in != mappings.end())
            while (j < frames.size() && frames[j] == frames[j - 1] + kHugePage && frames[j] + kHugePage <= in->end) ++j;
        if (in != mappings.end()) {
            void *start = reinterpret_cast<void *>(frames[i]);
            const std::size_t length = (j - i) * kHugePage;
            // A refusal of either leaves the pages as they are: only slower.
            if (madvise(start, length, MADV_HUGEPAGE) == 0) (void)madvise(start, length, MADV_COLLAPSE);
        }
        i = j;
    }
}

}  // namespace hostsim::sim
