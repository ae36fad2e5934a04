// MappedFile: the mapping, and the fault handler that keeps a file cut short
// under it from ending the process.
#include "reindent/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace reindent {
namespace {

// The one guarded mapping, [begin, end) in whole pages, and whether a fault was
// caught in it; read by the fault handler, so lock-free atomics only.
std::atomic<bool> guardTaken{false};
std::atomic<std::uintptr_t> guardBegin{0}, guardEnd{0};
std::atomic<bool> guardCut{false};
std::uintptr_t pageSize = 0;
struct sigaction previousAction {};

// A fault in the guarded mapping: its pages from the faulting one on are replaced
// by zeros, and the access is made again. Any other fault is the previous
// handler's: it is put back, and the access, made again, faults again.
void onBusFault(int, siginfo_t *info, void *) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const std::uintptr_t begin = guardBegin.load(), end = guardEnd.load();
    if (begin != 0 && at >= begin && at < end) {
        const std::uintptr_t from = at / pageSize * pageSize;
        if (mmap(reinterpret_cast<void *>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) != MAP_FAILED) {
            guardCut.store(true);
            return;
        }
    }
    sigaction(SIGBUS, &previousAction, nullptr);
}

}  // namespace

MappedFile::MappedFile(int fd, std::size_t size) {
    if (size == 0 || guardTaken.exchange(true)) return;
    if (pageSize == 0) pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    length_ = (size + pageSize - 1) / pageSize * pageSize;
    if (length_ < size) {  // no address space for that
        guardTaken.store(false);
        return;
    }
    void *map = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        guardTaken.store(false);
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = onBusFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    guardCut.store(false);
    guardBegin.store(reinterpret_cast<std::uintptr_t>(map));
    guardEnd.store(reinterpret_cast<std::uintptr_t>(map) + length_);
    if (sigaction(SIGBUS, &action, &previousAction) != 0) {
        guardBegin.store(0);
        munmap(map, length_);
        guardTaken.store(false);
        return;
    }
    map_ = map;
    bytes_ = static_cast<const unsigned char *>(map);
}

MappedFile::~MappedFile() {
    if (!map_) return;
    sigaction(SIGBUS, &previousAction, nullptr);
    guardBegin.store(0);
    guardEnd.store(0);
    munmap(map_, length_);
    guardTaken.store(false);
}

bool MappedFile::cut() const { return map_ && guardCut.load(); }

}  // namespace reindent
