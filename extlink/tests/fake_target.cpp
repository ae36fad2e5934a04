// The scripted target of the link's tests (see fake_target.h).
#include "extlink/tests/fake_target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace extlink::testing {

namespace {

// Plays the target's end of a loopback connection on a background thread, so a test can drive the
// link from its own. The constructor listens before it starts the thread, so a connect can succeed
// as soon as the object exists. The thread takes one connection, runs the script on a Peer and
// copies out the received bytes at the end, so they may be read only after finish has joined it.
// The same listening helper also serves sockets that never accept, and this limit bounds the
// thread's poll and each send or receive on the connection.
constexpr int kWaitSeconds = 20;

int listenOn(const char *address, int *port, int backlog = 4) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname below reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0)
        throw std::runtime_error(std::string("cannot listen on ") + address);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Peer::read(std::size_t n) {
    Bytes out(n);
    std::size_t have = 0;
    while (fd_ >= 0 && have < n) {
        const ssize_t got = ::recv(fd_, out.data() + have, n - have, 0);
        // Zero means the link closed, negative an error or an expired limit; either way the caller
        // gets the bytes so far.
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    out.resize(have);
    received_.insert(received_.end(), out.begin(), out.end());
    return out;
}

void Peer::send(const Bytes &bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool Peer::awaitClose() {
    unsigned char buf[4096];
    for (;;) {
        if (fd_ < 0) return false;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0) return true;
        if (n < 0) return false;
        received_.insert(received_.end(), buf, buf + n);
    }
}

void Peer::reset() {
    if (fd_ < 0) return;
    // Lingering for zero seconds makes the close send a reset in place of an orderly end.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
}

void Peer::close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the peer closed, so the close after the script does nothing if the script already
    // ended the connection.
    fd_ = -1;
}

FakeTarget::FakeTarget(Script script, const char *address) {
    listener_ = listenOn(address, &port_);
    thread_ = std::thread(&FakeTarget::play, this, std::move(script));
}

FakeTarget::~FakeTarget() {
    // The thread uses the listener, so it must have ended before the descriptor is closed.
    finish();
    ::close(listener_);
}

const Bytes &FakeTarget::finish() {
    // A thread can be joined only once; later calls just return the bytes.
    if (thread_.joinable()) thread_.join();
    return received_;
}

void FakeTarget::play(Script script) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kWaitSeconds * 1000) != 1) return;
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    connected_ = true;
    timeval limit{kWaitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Peer peer(fd);
    script(peer);
    peer.close();
    received_ = peer.received();
}

Listener::Listener() { fd_ = listenOn("127.0.0.1", &port_); }

Listener::~Listener() { ::close(fd_); }

bool Listener::connectionPending() const {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout makes this a look at the queue without waiting.
    return ::poll(&p, 1, 0) == 1;
}

FullListener::FullListener() {
    // A backlog of 0 leaves room for one connection in the queue.
    fd_ = listenOn("127.0.0.1", &port_, 0);
    queued_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes this connect without an accept, which leaves the connection sitting in
    // the queue.
    if (queued_ < 0 || ::connect(queued_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot fill the queue of a loopback listener");
}

FullListener::~FullListener() {
    ::close(queued_);
    ::close(fd_);
}

ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

}  // namespace extlink::testing
