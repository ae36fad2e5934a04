// portio_probe [select-real | select-sim]: the port layer as a process with no I/O
// privilege at all sees it, for the tests of the backend choice (portio_test.cpp).
//
// Before anything else it gives up every I/O privilege it may have (port permission
// bits, I/O privilege level, all capabilities, and the means to gain them back) and
// stops with status 3 unless the capability the kernel demands for port access
// (CAP_SYS_RAWIO) is then gone: a real port can neither be read nor written from here,
// also when the tests run as root. The argument chooses the backend by call; otherwise
// PORTIO_BACKEND does. Should the real backend grant a port all the same, it stops
// (status 4) before any access. It prints one line per finding:
//   backend sim|hw
//   acquire 0x300 12: 0 | -1 <errno name>
//   acquire 0x1000 4: ...          (a range above 0x3FF: the other system call)
//   write 0x300: errno <name>      (what the write left; "errno 0": it went through)
//   read 0x300: 0x<value> errno <name>
//   pbvo start: <error status or "none">
//   pbvo printed: <what it printed, \n as \\n>
//   board accesses: <count logged on the simulated board>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/capability.h>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "boardsim/board.h"
#include "hostsim/runtime/host_record.h"
#include "hostsim/runtime/runtime.h"
#include "portio/portio.h"

namespace {

constexpr int kNoPrivilegeDropped = 3;
constexpr int kGranted = 4;
constexpr unsigned kAllPorts = 0x10000;
constexpr int kLastCapability = 63;

const char *errnoName(int e) {
    switch (e) {
    case 0: return "0";
    case EPERM: return "EPERM";
    case EACCES: return "EACCES";
    case EINVAL: return "EINVAL";
    case EBUSY: return "EBUSY";
    case ENOSYS: return "ENOSYS";
    case ENOTSUP: return "ENOTSUP";
    default: return "other";
    }
}

// True once CAP_SYS_RAWIO is neither effective nor permitted.
bool givenUpPortPrivilege() {
#if defined(__i386__) || defined(__x86_64__)
    // Permission this process may have inherited; failures mean there was none to lose.
    ioperm(0, kAllPorts, 0);
    iopl(0);
#endif
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    for (int cap = 0; cap <= kLastCapability; ++cap) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, none) != 0) return false;
    __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3] = {};
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, now) != 0) return false;
    const __u32 rawio = 1u << (CAP_SYS_RAWIO % 32);
    const __user_cap_data_struct &word = now[CAP_SYS_RAWIO / 32];
    return !(word.effective & rawio) && !(word.permitted & rawio);
}

// Prints the outcome; true when granted.
bool acquire(unsigned first, unsigned count) {
    errno = 0;
    int result = pioAcquire(first, count);
    std::printf("acquire 0x%x %u: %d%s%s\n", first, count, result, result ? " " : "",
                result ? errnoName(errno) : "");
    return result == 0;
}

std::string escaped(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void runPbvo() {
    hostsim::Loader loader({VA_BIN_DIR});
    hostsim::Plugin &pbvo = loader.load("pbvo");
    std::vector<hostsim::ArrayPtr> params;
    params.push_back(hostsim::makeText("0x300"));
    params.push_back(hostsim::makeRow({0, 5}));
    for (double v : {2.5, 0.0, 1.0, 0.001, 1.0}) params.push_back(hostsim::makeScalar(v));
    hostsim::HostRecord record("pbvo", std::move(params));
    record.setup(pbvo);
    hostsim::takeOutput();
    record.flag(pbvo, 117);
    std::printf("pbvo start: %s\n", record.error() ? record.error() : "none");
    std::printf("pbvo printed: %s\n", escaped(hostsim::takeOutput()).c_str());
    record.clearError();
    record.flag(pbvo, 107);
}

}  // namespace

int main(int argc, char **argv) {
    if (!givenUpPortPrivilege()) {
        std::fprintf(stderr, "portio_probe: cannot give up the I/O privilege; nothing tried\n");
        return kNoPrivilegeDropped;
    }
    boardsim::processBoard().setLogging(true);
    const std::string choice = argc > 1 ? argv[1] : "";
    if (choice == "select-real" || choice == "select-sim") {
        const PioBackend b = choice == "select-real" ? PIO_BACKEND_REAL : PIO_BACKEND_SIMULATED;
        if (pioSelectBackend(b) != 0) std::printf("select: %s\n", errnoName(errno));
    }
    std::printf("backend %s\n", pioCurrentBackend() == PIO_BACKEND_REAL ? "hw" : "sim");
    const bool granted = acquire(0x300, 12);
    const bool grantedHigh = acquire(0x1000, 4);
    // Defence in depth: the kernel granting real ports here would be a broken premise.
    if ((granted || grantedHigh) && pioCurrentBackend() == PIO_BACKEND_REAL) {
        std::printf("granted: stopped before any access\n");
        return kGranted;
    }
    errno = 0;
    pioWriteByte(0x300, 0x55);
    std::printf("write 0x300: errno %s\n", errnoName(errno));
    errno = 0;
    const unsigned value = pioReadByte(0x300);
    std::printf("read 0x300: 0x%02x errno %s\n", value, errnoName(errno));
    runPbvo();
    std::printf("board accesses: %zu\n", boardsim::processBoard().log().size());
    return 0;
}
