// The real backend of libportio: the operating system's port permission and the
// CPU's port instructions. Permission is remembered port by port, so asking again for
// ports already granted makes no system call, and an access is made only on a port
// this process holds permission for.
#pragma once

#include <cstdint>

namespace portio::real {

// Whether this build has the backend (x86 only).
bool available();

// 0 when ports first .. first + count - 1 are granted; -1 with errno otherwise.
// The caller has checked that the range lies in the 16-bit port space.
int acquire(unsigned first, unsigned count);

// The access, on a granted port; elsewhere none (errno EPERM; a read gives 0xFF).
void write(uint16_t port, uint8_t value);
uint8_t read(uint16_t port);

}  // namespace portio::real
