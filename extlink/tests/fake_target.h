// A scripted target for the link's tests: listens on a loopback port, accepts one
// connection and plays a script against it (read so many bytes, answer these bytes,
// close or reset), keeping every byte the link sent. Every wait is bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace extlink::testing {

using Bytes = std::vector<unsigned char>;

Bytes cat(std::initializer_list<Bytes> parts);

// The target's side of the one connection.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    // Exactly n bytes, or fewer when the link closes first or the wait runs out.
    Bytes read(std::size_t n);
    void send(const Bytes &bytes);
    // Reads until the link closes the connection; true when it did.
    bool awaitClose();
    // Ends the connection with a reset (unsent and unread data dropped).
    void reset();
    // Ends the connection in order.
    void close();
    bool open() const { return fd_ >= 0; }
    const Bytes &received() const { return received_; }

private:
    int fd_;
    Bytes received_;
};

class FakeTarget {
public:
    using Script = std::function<void(Peer &)>;
    // Listens on address:0 and plays the script once the link connects.
    explicit FakeTarget(Script script, const char *address = "127.0.0.1");
    ~FakeTarget();
    FakeTarget(const FakeTarget &) = delete;
    FakeTarget &operator=(const FakeTarget &) = delete;

    int port() const { return port_; }
    // Waits for the script to end; every byte the link sent, in order.
    const Bytes &finish();
    bool connected() const { return connected_; }

private:
    void play(Script script);
    int listener_ = -1;
    int port_ = 0;
    bool connected_ = false;
    Bytes received_;
    std::thread thread_;
};

// A listening socket nobody accepts on: shows whether the link tried to connect.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    int port() const { return port_; }
    bool connectionPending() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A listening socket nobody accepts on, whose queue is already full (one connection
// waits in it): the system answers no further connect, so a connect to it waits as
// one to a target that has gone dead.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int queued_ = -1;  // the connection that fills the queue
    int port_ = 0;
};

// A loopback port that refuses connections: bound, never listening, and held for
// the object's life, so that no test running beside this one can take it.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace extlink::testing
