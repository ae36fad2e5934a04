// Port permission and port instructions on x86 Linux. ioperm grants single ports
// through the task's permission bitmap, which this backend uses for ranges below
// 0x400; a range that reaches above is granted with iopl(3), which opens every port.
#include "portio/real_ports.h"

#include <cerrno>

#include <bitset>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define PORTIO_HAVE_PORTS 1
#else
#define PORTIO_HAVE_PORTS 0
#endif

namespace portio::real {

namespace {

constexpr unsigned kPortCount = 0x10000;
constexpr unsigned kBitmapPorts = 0x400;  // what this backend asks of ioperm
constexpr int kAllPorts = 3;              // iopl level that opens every port
constexpr int kPermit = 1;
constexpr uint8_t kOpenBus = 0xFF;

std::bitset<kPortCount> granted;  // ports this process holds permission for
bool allGranted = false;          // iopl(3) was granted

bool isGranted(unsigned port) { return allGranted || granted.test(port); }

}  // namespace

bool available() { return PORTIO_HAVE_PORTS; }

#if PORTIO_HAVE_PORTS

int acquire(unsigned first, unsigned count) {
    bool have = true;
    for (unsigned p = first; have && p < first + count; ++p) have = isGranted(p);
    if (have) return 0;
    if (first + count <= kBitmapPorts) {
        if (ioperm(first, count, kPermit) != 0) return -1;
        for (unsigned p = first; p < first + count; ++p) granted.set(p);
        return 0;
    }
    if (iopl(kAllPorts) != 0) return -1;
    allGranted = true;
    return 0;
}

void write(uint16_t port, uint8_t value) {
    if (!isGranted(port)) {
        errno = EPERM;
        return;
    }
    outb(value, port);
}

uint8_t read(uint16_t port) {
    if (!isGranted(port)) {
        errno = EPERM;
        return kOpenBus;
    }
    return inb(port);
}

#else

int acquire(unsigned, unsigned) {
    errno = ENOTSUP;
    return -1;
}
void write(uint16_t, uint8_t) { errno = ENOTSUP; }
uint8_t read(uint16_t) {
    errno = ENOTSUP;
    return kOpenBus;
}

#endif

}  // namespace portio::real
