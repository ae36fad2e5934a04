// A plain TCP client for talking to tgtsim byte by byte in tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tgtsim::testing {

using Bytes = std::vector<unsigned char>;

class Client {
public:
    // Every wait of a test is bounded: a send or receive gives up after
    // timeoutSeconds.
    explicit Client(int port, const char *address = "127.0.0.1", double timeoutSeconds = 20) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) throw std::runtime_error("socket failed");
        setTimeout(timeoutSeconds);
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &a.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    ~Client() { close(); }

    void setTimeout(double seconds) {
        const auto whole = static_cast<time_t>(seconds);
        timeval limit{whole, static_cast<suseconds_t>((seconds - static_cast<double>(whole)) * 1e6)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    void send(const Bytes &bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            sent += static_cast<std::size_t>(n);
        }
    }
    // Up to n bytes: fewer when the peer closes or the wait runs out.
    Bytes receive(std::size_t n) {
        Bytes out(n);
        std::size_t have = 0;
        while (have < n) {
            const ssize_t got = ::recv(fd_, out.data() + have, n - have, 0);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        out.resize(have);
        return out;
    }
    // True when the peer ends the connection (end of file) within the wait.
    bool closedByPeer() {
        unsigned char b;
        return ::recv(fd_, &b, 1, 0) == 0;
    }
    // Ends the connection with a reset instead of an orderly close.
    void reset() {
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace tgtsim::testing
