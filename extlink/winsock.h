// The sockets library as the link uses it: the Windows Sockets 1.1 calls the link
// makes, kept under their own names over POSIX sockets so that the link's code reads
// as the protocol's description does.
//
// - WSAStartup/WSACleanup are a counted pair: each successful start-up must be
//   matched by one clean-up; a clean-up without a start-up fails.
// - send never raises SIGPIPE (a target that has gone away is an error return, not
//   the end of the host process) and, like recv, resumes after a signal.
// - a send or recv whose wait for the peer runs out (the socket's SO_SNDTIMEO or
//   SO_RCVTIMEO) fails with WSAGetLastError() == WSAETIMEDOUT, as with Winsock.
// - gethostbyname resolves IPv4 names only (the link builds a 16-byte IPv4 address);
//   its result lives in static storage until the next call, as with Winsock.
//
// The send and recv system calls go through a replaceable backend so that tests can
// put a misbehaving network (short writes, short reads, waits that run out) behind
// the link.
#pragma once

#include <netdb.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace wsock {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

struct WSADATA {
    uint16_t wVersion;     // the version the caller will use
    uint16_t wHighVersion; // the highest version this library offers
};

// Version words as Winsock writes them: low byte major, high byte minor.
constexpr uint16_t makeWord(uint8_t major, uint8_t minor) {
    return static_cast<uint16_t>(major | (minor << 8));
}
constexpr uint16_t kVersion11 = makeWord(1, 1);

// 0 on success; nonzero when the requested version is below 1.1.
int WSAStartup(uint16_t versionRequested, WSADATA *data);
// 0 on success; SOCKET_ERROR without a start-up to end.
int WSACleanup();
// Start-ups not yet ended (for tests).
int startupCount();

int closesocket(SOCKET s);
// An IPv4 host entry (h_addrtype AF_INET, h_length 4), or null when the name does
// not resolve. Numeric names resolve to themselves, as their official name.
const hostent *gethostbyname(const char *name);

// Blocking send and receive; SOCKET_ERROR on failure.
int send(SOCKET s, const void *buf, std::size_t len, int flags);
int recv(SOCKET s, void *buf, std::size_t len, int flags);

// The wait of a send or recv ran out.
constexpr int WSAETIMEDOUT = ETIMEDOUT;
// The error of the last send or recv that returned SOCKET_ERROR: WSAETIMEDOUT when
// its wait ran out, else the system's errno value. Unchanged by calls that succeed.
int WSAGetLastError();

// The system calls under send and recv.
struct Backend {
    ssize_t (*send)(int fd, const void *buf, std::size_t len, int flags);
    ssize_t (*recv)(int fd, void *buf, std::size_t len, int flags);
};
const Backend &systemBackend();
// Replaces the backend; null restores the system's. For tests.
void setBackend(const Backend *backend);

}  // namespace wsock
