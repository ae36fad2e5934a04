// The three port calls and the choice of backend. The choice is made once, at the
// first access, from pioSelectBackend or else from PORTIO_BACKEND, so that no call
// can switch a running process from the simulated board to real ports.
#include "portio/portio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "boardsim/board.h"
#include "portio/real_ports.h"

namespace {

constexpr unsigned kPortCount = 0x10000;
constexpr uint8_t kOpenBus = 0xFF;
constexpr const char *kEnvironment = "PORTIO_BACKEND";

enum class Choice { simulated, real, invalid };

bool selectedByCall = false;
bool accessed = false;  // the backend is fixed
Choice choice = Choice::simulated;

// The simulated backend's board, looked up once when the library is loaded rather
// than at every access.
boardsim::Board &board = boardsim::processBoard();

Choice fromEnvironment() {
    const char *value = std::getenv(kEnvironment);
    if (!value || !*value || std::strcmp(value, "sim") == 0) return Choice::simulated;
    if (std::strcmp(value, "hw") == 0) return Choice::real;
    return Choice::invalid;
}

Choice current() {
    if (accessed || selectedByCall) return choice;
    return fromEnvironment();
}

// The backend of this access, fixed from now on.
Choice access() {
    if (!accessed) {
        choice = current();
        accessed = true;
    }
    return choice;
}

}  // namespace

extern "C" int pioAcquire(unsigned first, unsigned count) {
    const Choice backend = access();
    if (backend == Choice::invalid || first >= kPortCount || count > kPortCount - first) {
        errno = EINVAL;
        return -1;
    }
    if (count == 0) return 0;
    if (backend == Choice::real) return portio::real::acquire(first, count);
    if (int refused = board.config().refuseErrno) {
        errno = refused;
        return -1;
    }
    return 0;
}

extern "C" void pioWriteByte(unsigned short port, unsigned char value) {
    switch (access()) {
    case Choice::simulated: board.write(port, value); return;
    case Choice::real: portio::real::write(port, value); return;
    case Choice::invalid: errno = EINVAL; return;
    }
}

extern "C" unsigned char pioReadByte(unsigned short port) {
    switch (access()) {
    case Choice::simulated: return board.read(port);
    case Choice::real: return portio::real::read(port);
    case Choice::invalid: break;
    }
    errno = EINVAL;
    return kOpenBus;
}

extern "C" int pioSelectBackend(PioBackend backend) {
    Choice wanted;
    switch (backend) {
    case PIO_BACKEND_SIMULATED: wanted = Choice::simulated; break;
    case PIO_BACKEND_REAL: wanted = Choice::real; break;
    default: errno = EINVAL; return -1;
    }
    if (wanted == Choice::real && !portio::real::available()) {
        errno = ENOTSUP;
        return -1;
    }
    if (accessed) {
        if (choice == wanted) return 0;
        errno = EBUSY;
        return -1;
    }
    choice = wanted;
    selectedByCall = true;
    return 0;
}

extern "C" PioBackend pioCurrentBackend(void) {
    return current() == Choice::real ? PIO_BACKEND_REAL : PIO_BACKEND_SIMULATED;
}
