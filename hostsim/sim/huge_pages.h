// A large model's step memory backed by huge pages. Ten thousand blocks spread their
// records, ports, parameters and work over tens of megabytes of ordinary 4 KB pages,
// more than the processor's address translations cover: a step would then wait on a
// page-table walk for nearly every block. On huge (2 MB) pages the same memory needs
// a few dozen translations.
#pragma once

#include <vector>

namespace hostsim::sim {

// Asks the kernel to back each huge-page frame that holds one of `addresses` with a
// huge page, now (the pages copied into it), where the frame lies wholly in a private
// anonymous mapping (the heap). A hint: a kernel without huge pages, or one that has
// none free, leaves the memory as it is and the run is only slower.
void backWithHugePages(const std::vector<const void *> &addresses);

}  // namespace hostsim::sim
