// The Windows Sockets 1.1 calls of the link over POSIX sockets (see winsock.h).
#include "extlink/winsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace wsock {

namespace {

// Gives the link its Winsock-style calls by forwarding them to POSIX sockets and translating the
// results. send and recv go through the current backend, retry when a signal interrupts them, and
// otherwise leave the failure reason in lastError for WSAGetLastError. The start-up count, last
// error, backend pointer and host entry are plain globals without locking, shared by all callers
// in the process.
int startups = 0;
int lastError = 0;

ssize_t systemSend(int fd, const void *buf, std::size_t len, int flags) {
    return ::send(fd, buf, len, flags);
}
ssize_t systemRecv(int fd, void *buf, std::size_t len, int flags) {
    return ::recv(fd, buf, len, flags);
}
const Backend systemCalls{systemSend, systemRecv};
const Backend *backend = &systemCalls;

// Records the error of a failed send or recv. On a blocking socket only a wait limit
// that ran out gives EAGAIN.
int failed() {
    lastError = errno == EAGAIN || errno == EWOULDBLOCK ? WSAETIMEDOUT : errno;
    // Callers that read errno directly see the same timeout code as WSAGetLastError, not EAGAIN.
    errno = lastError;
    return SOCKET_ERROR;
}

// One call transfers at most INT_MAX bytes, so that its count fits the result.
std::size_t callLength(std::size_t len) {
    return len > static_cast<std::size_t>(INT_MAX) ? static_cast<std::size_t>(INT_MAX) : len;
}

// The one host entry gethostbyname hands out, as Winsock's per-thread entry.
struct HostEntry {
    hostent entry;
    char name[NI_MAXHOST];
    in_addr address;
    char *addressList[2];
    char *aliases[1];
};
HostEntry lookup;

}  // namespace

int WSAStartup(uint16_t versionRequested, WSADATA *data) {
    const unsigned major = versionRequested & 0xFFu;
    const unsigned minor = versionRequested >> 8;
    // The low byte is the major version: 0x0101 is 1.1 and passes, 0x0001 is 1.0 and is refused,
    // 0x0002 is 2.0 and passes.
    if (major < 1 || (major == 1 && minor < 1)) return 1;
    if (data) {
        data->wVersion = kVersion11;
        data->wHighVersion = kVersion11;
    }
    ++startups;
    return 0;
}

int WSACleanup() {
    if (startups == 0) return SOCKET_ERROR;
    --startups;
    return 0;
}

int startupCount() { return startups; }

int closesocket(SOCKET s) { return ::close(s) == 0 ? 0 : SOCKET_ERROR; }

const hostent *gethostbyname(const char *name) {
    if (!name) return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return nullptr;

    // The AF_INET hint makes this cast valid; only the first address found is used.
    const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    lookup.address = ipv4->sin_addr;
    const char *official = found->ai_canonname ? found->ai_canonname : name;
    // The official name may point into the getaddrinfo result, so it is copied before that is
    // freed. strncpy leaves a name that fills the buffer unterminated, hence the explicit
    // terminator.
    std::strncpy(lookup.name, official, sizeof lookup.name - 1);
    lookup.name[sizeof lookup.name - 1] = '\0';
    ::freeaddrinfo(found);

    lookup.addressList[0] = reinterpret_cast<char *>(&lookup.address);
    lookup.addressList[1] = nullptr;
    lookup.aliases[0] = nullptr;
    lookup.entry.h_name = lookup.name;
    lookup.entry.h_aliases = lookup.aliases;
    lookup.entry.h_addrtype = AF_INET;
    lookup.entry.h_length = sizeof(in_addr);
    lookup.entry.h_addr_list = lookup.addressList;
    return &lookup.entry;
}

int send(SOCKET s, const void *buf, std::size_t len, int flags) {
    for (;;) {
        ssize_t n = backend->send(s, buf, callLength(len), flags | MSG_NOSIGNAL);
        // The count may be less than len; sending the rest is left to the caller.
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return failed();
    }
}

int recv(SOCKET s, void *buf, std::size_t len, int flags) {
    for (;;) {
        ssize_t n = backend->recv(s, buf, callLength(len), flags);
        // Zero also returns here: the peer has closed its side, and lastError stays unchanged.
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) return failed();
    }
}

int WSAGetLastError() { return lastError; }

const Backend &systemBackend() { return systemCalls; }

// Only the pointer is kept, so the backend must outlive its use.
void setBackend(const Backend *b) { backend = b ? b : &systemCalls; }

}  // namespace wsock
