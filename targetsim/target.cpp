// tgtsim's serving loop and its side of the external-mode exchanges.
#include "targetsim/target.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "targetsim/protocol.h"

namespace tgtsim {

namespace {

// A multiple of both entry sizes (8 and 12 bytes), so that whole entries fill it.
constexpr std::size_t kChunkSize = 24 * 8192;

// Why a read of a whole field ended early.
enum class Read { Done, Closed, Failed };

// Reads exactly len bytes, whatever portions the stream delivers them in.
Read readAll(int fd, unsigned char *buf, std::size_t len, std::size_t *got = nullptr) {
    std::size_t have = 0;
    while (have < len) {
        const ssize_t n = ::recv(fd, buf + have, len - have, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            if (got) *got = have;
            return n == 0 ? Read::Closed : Read::Failed;
        }
        if (n > 0) have += static_cast<std::size_t>(n);
    }
    if (got) *got = have;
    return Read::Done;
}

bool sendAll(int fd, const unsigned char *buf, std::size_t len) {
    std::size_t sent = 0;
    while (sent < len) {
        const ssize_t n = ::send(fd, buf + sent, len - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Shortest text that reads back as exactly the value the target holds.
std::string valueText(double v, int realSize) {
    char text[64];
    const auto end = realSize == 4 ? std::to_chars(text, text + sizeof text, static_cast<float>(v))
                                   : std::to_chars(text, text + sizeof text, v);
    return std::string(text, end.ptr);
}

const char *peerText(Read r) { return r == Read::Closed ? "closed the connection" : "reset the connection"; }

}  // namespace

Target::Target(const Options &options, std::FILE *log)
    : options_(options), log_(log), params_(static_cast<std::size_t>(options.params), 0.0),
      chunk_(kChunkSize) {}

Target::~Target() {
    if (listener_ >= 0) ::close(listener_);
}

void Target::logLine(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fputc('\n', log_);
}

bool Target::listen(std::string &error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr);

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
                ": " + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);

    return true;
}

int Target::serve() {
    const auto &c = options_.checksum;
    logLine("tgtsim: listening on %s:%d (%s-endian, real size %d, %ld parameters, checksum "
            "0x%08x 0x%08x 0x%08x 0x%08x)",
            options_.address.c_str(), port_, options_.bigEndian ? "big" : "little",
            options_.realSize, options_.params, c[0], c[1], c[2], c[3]);
    std::fflush(log_);
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept(listener_, reinterpret_cast<sockaddr *>(&peer), &length);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            logLine("tgtsim: accept failed: %s", std::strerror(errno));
            std::fflush(log_);
            return 1;
        }
        ++connections_;
        char peerAddress[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, peerAddress, sizeof peerAddress);
        logLine("connection %ld from %s:%d", connections_, peerAddress, ntohs(peer.sin_port));
        std::fflush(log_);
        serveConnection(fd);
        ::close(fd);
        std::fflush(log_);
    }
}

void Target::serveConnection(int fd) {
    // Entries are laid out by the byte order and real size that CONN_RESPONSE
    // announces, so a download is understood only after the handshake.
    bool announced = false;
    for (;;) {
        unsigned char header[kHeaderSize];
        std::size_t got = 0;
        const Read r = readAll(fd, header, sizeof header, &got);
        if (r != Read::Done) {
            if (got == 0)
                logLine("connection %ld: client %s", connections_, peerText(r));
            else
                logLine("connection %ld: client %s after %zu of %zu header bytes", connections_,
                        peerText(r), got, kHeaderSize);
            return;
        }
        Next next = Next::Continue;
        switch (header[kKindByte]) {
        case CONNECTION:
            next = answerConnection(fd);
            announced = true;
            break;
        case P_DOWNLOAD:
            if (!announced) {
                logLine("P_DOWNLOAD before CONNECTION; dropping the connection");
                next = Next::Close;
                break;
            }
            next = applyDownload(fd, header);
            break;
        case CLOSE:
            logLine("CLOSE: connection %ld closed", connections_);
            next = Next::Close;
            break;
        default:
            logLine("connection %ld: unexpected message kind %d; dropping the connection",
                    connections_, header[kKindByte]);
            next = Next::Close;
            break;
        }
        std::fflush(log_);
        if (next == Next::Close) return;
    }
}

Target::Next Target::answerConnection(int fd) {
    // The header and the checksum block leave in one send, so the link finds each
    // whole when it asks for it.
    unsigned char reply[kHeaderSize + 4 * kChecksumWords] = {};
    reply[kKindByte] = CONN_RESPONSE;
    reply[kByteOrderByte] = options_.bigEndian ? 1 : 0;
    reply[kRealSizeByte] = static_cast<unsigned char>(options_.realSize);
    for (int w = 0; w < kChecksumWords; ++w)
        storeU32(reply + kHeaderSize + 4 * w, options_.checksum[static_cast<std::size_t>(w)],
                 options_.bigEndian);
    if (!sendAll(fd, reply, sizeof reply)) {
        logLine("CONNECTION: could not send CONN_RESPONSE: %s", std::strerror(errno));
        return Next::Close;
    }
    logLine("CONNECTION: sent CONN_RESPONSE");
    return Next::Continue;
}

Target::Next Target::applyDownload(int fd, const unsigned char *header) {
    const bool big = options_.bigEndian;
    const int realSize = options_.realSize;
    const std::size_t entrySize = kIndexSize + static_cast<std::size_t>(realSize);
    const uint32_t payload = loadU32(header + kPayloadSizeAt, big);
    if (payload % entrySize != 0) {
        logLine("P_DOWNLOAD: %u payload bytes are not whole %zu-byte entries; dropping the "
                "connection",
                payload, entrySize);
        return Next::Close;
    }
    const std::size_t entries = payload / entrySize;
    logLine("P_DOWNLOAD: %zu parameters (%u bytes)", entries, payload);

    next_.assign(params_.begin(), params_.end());
    logged_.clear();
    ignored_ = 0;
    std::size_t remaining = payload;
    while (remaining > 0) {
        const std::size_t want = remaining < chunk_.size() ? remaining : chunk_.size();
        std::size_t got = 0;
        const Read r = readAll(fd, chunk_.data(), want, &got);
        if (r != Read::Done) {
            logLine("P_DOWNLOAD: client %s after %zu of %u payload bytes; nothing applied",
                    peerText(r), payload - remaining + got, payload);
            return Next::Close;
        }
        apply(chunk_.data(), want / entrySize);
        remaining -= want;
    }
    params_.swap(next_);

    for (const Entry &e : logged_) {
        if (e.index < 0 || static_cast<std::size_t>(e.index) >= params_.size())
            logLine("  ignored param[%d]: outside the %zu-element parameter vector", e.index,
                    params_.size());
        else
            logLine("  param[%d] = %s", e.index, valueText(e.value, realSize).c_str());
    }
    if (options_.quiet || ignored_ != 0)
        logLine("P_DOWNLOAD: applied %zu of %zu parameters", entries - ignored_, entries);

    // The log shows what was applied by the time the client hears of it.
    std::fflush(log_);
    unsigned char reply[kHeaderSize] = {};
    reply[kKindByte] = PDL_RESPONSE;
    if (!sendAll(fd, reply, sizeof reply)) {
        logLine("P_DOWNLOAD: could not send PDL_RESPONSE: %s", std::strerror(errno));
        return Next::Close;
    }
    logLine("PDL_RESPONSE: sent");
    return Next::Continue;
}

void Target::apply(const unsigned char *entries, std::size_t count) {
    // One loop per entry layout and log level, decided once per chunk.
    const bool big = options_.bigEndian, all = !options_.quiet;
    if (options_.realSize == 4) {
        if (big)
            all ? applyAs<4, true, true>(entries, count) : applyAs<4, true, false>(entries, count);
        else
            all ? applyAs<4, false, true>(entries, count) : applyAs<4, false, false>(entries, count);
    } else {
        if (big)
            all ? applyAs<8, true, true>(entries, count) : applyAs<8, true, false>(entries, count);
        else
            all ? applyAs<8, false, true>(entries, count) : applyAs<8, false, false>(entries, count);
    }
}

template <int RealSize, bool BigEndian, bool LogAll>
void Target::applyAs(const unsigned char *entries, std::size_t count) {
    constexpr std::size_t entrySize = kIndexSize + RealSize;
    const std::size_t size = next_.size();
    double *params = next_.data();
    for (std::size_t k = 0; k < count; ++k, entries += entrySize) {
        const auto index = static_cast<int32_t>(loadU32(entries, BigEndian));
        const double value = loadReal(entries + kIndexSize, RealSize, BigEndian);
        if (index < 0 || static_cast<std::size_t>(index) >= size) {
            ++ignored_;
            logged_.push_back({index, value});
            continue;
        }
        params[index] = value;
        if constexpr (LogAll) logged_.push_back({index, value});
    }
}

}  // namespace tgtsim
