// tgtsim's serving loop and its side of the external-mode exchanges.
#include "targetsim/target.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "extlink/wire.h"
#include "hostsim/sim/log.h"

namespace tgtsim {

using namespace extlink;

namespace {

// A multiple of both entry sizes (8 and 12 bytes), so that whole entries fill it.
constexpr std::size_t kChunkSize = 24 * 8192;
// With the two sizes above, a full chunk of 196608 bytes holds 24576 entries of 8 bytes or 16384
// of 12. The download loop relies on this: no entry is ever split between two chunks.
static_assert(kChunkSize % kEntrySizeDouble == 0 && kChunkSize % kEntrySizeSingle == 0);

// Clients that connect while one is served wait here, connected, until their turn.
constexpr int kListenBacklog = 8;

// EINTR counts as waiting too, so an interrupted call goes through awaitReady and is tried again
// instead of ending the connection.
bool wouldWait() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// Ignored entries the --quiet log names, before it only counts the rest.
constexpr std::size_t kIgnoredShown = 5;

// How long a download waits for the running model's answer: the link hears within a
// second either way.
constexpr std::chrono::milliseconds kChangeAnswerLimit{1000};

// Shortest text that reads back as exactly the value the target holds.
std::string valueText(double v, int realSize) {
    // The buffer is ample for the shortest form of a double, so the error code goes unchecked. A
    // 4-byte real must be narrowed first: 0.1f widened to double would print as
    // 0.10000000149011612, but as a float it prints as 0.1.
    char text[64];
    const auto end = realSize == 4 ? std::to_chars(text, text + sizeof text, static_cast<float>(v))
                                   : std::to_chars(text, text + sizeof text, v);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(text, end.ptr);
}

}  // namespace

Target::Target(const Options &options, std::FILE *log, ModelParameters model, ModelLink *link)
    : options_(options), model_(std::move(model)), log_(log),
      params_(fromModel() ? model_.values : std::vector<double>(static_cast<std::size_t>(options.params), 0.0)),
      chunk_(kChunkSize), idleMs_(static_cast<int>(std::ceil(options.idleTimeout * 1000))), link_(link) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) throw std::runtime_error(std::string("cannot make an event descriptor: ") + std::strerror(errno));
}

void Target::stop() {
    const uint64_t one = 1;
    // An eventfd's counter takes the write unless it would overflow, which one write cannot.
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
}

std::string Target::deadlineText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", std::round(deadlineSeconds_ * 1000) / 1000);
    return text;
}

void Target::startMessage(uint32_t payloadBytes) {
    deadlineSeconds_ = options_.messageTimeout + static_cast<double>(payloadBytes) / kMinPayloadBytesPerSecond;
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(deadlineSeconds_));
    deadlineSet_ = true;
}

// The one place where tgtsim waits on a connection: for the idle timeout at most, and
// no later than the message's deadline; the stop event ends any wait.
bool Target::awaitReady(int fd, short events, Transfer &result) {
    for (;;) {
        int wait = idleMs_;
        bool byDeadline = false;
        if (deadlineSet_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result = Transfer::Late;
                return false;
            }
            if (left.count() < wait) {
                wait = static_cast<int>(left.count()) + 1;
                byDeadline = true;
            }
        }
        pollfd p[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
        const int n = ::poll(p, 2, wait);
        if (n > 0 && (p[1].revents & POLLIN)) {
            result = Transfer::Stopped;
            return false;
        }
        if (n > 0) return true;
        if (n == 0) {
            if (byDeadline) continue;  // the deadline check above decides
            result = Transfer::Idle;
            return false;
        }
        if (errno != EINTR) return true;  // the transfer reports the error
    }
}

// Reads exactly len bytes, whatever portions the stream delivers them in.
Transfer Target::receive(int fd, unsigned char *buf, std::size_t len, std::size_t *got) {
    std::size_t have = 0;
    Transfer result = Transfer::Done;
    while (have < len) {
        const ssize_t n = ::recv(fd, buf + have, len - have, MSG_DONTWAIT);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
        } else if (n == 0) {
            result = Transfer::Closed;
            break;
        } else if (!wouldWait()) {
            result = Transfer::Failed;
            break;
        } else if (!awaitReady(fd, POLLIN, result)) {
            break;
        }
    }
    if (got) *got = have;
    return result;
}

// Sends all len bytes; gives up when the client takes none of them for the idle timeout.
Transfer Target::sendAll(int fd, const unsigned char *buf, std::size_t len) {
    deadlineSet_ = false;  // the client's message is in; the answer has the idle timeout
    std::size_t sent = 0;
    while (sent < len) {
        const ssize_t n = ::send(fd, buf + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        Transfer r = Transfer::Done;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n == 0 || !wouldWait())
            return Transfer::Failed;
        else if (!awaitReady(fd, POLLOUT, r))
            return r;
    }
    return Transfer::Done;
}

std::string Target::idleText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", options_.idleTimeout);
    return text;
}

std::string Target::peerText(Transfer r) const {
    if (r == Transfer::Closed) return "closed the connection";
    if (r == Transfer::Idle) return "was idle for " + idleText();
    if (r == Transfer::Late) return "did not send the whole message within " + deadlineText();
    if (r == Transfer::Stopped) return "was cut off: the target is stopping";
    return "reset the connection";
}

const char *Target::closing(Transfer r) {
    return r == Transfer::Idle || r == Transfer::Late || r == Transfer::Stopped ? "; closing the connection" : "";
}

std::string Target::sendFailure(Transfer r) const {
    if (r == Transfer::Idle) return "the client took nothing for " + idleText() + "; closing the connection";
    if (r == Transfer::Stopped) return "the target is stopping; closing the connection";
    return std::strerror(errno);
}

Target::~Target() {
    if (listener_ >= 0) ::close(listener_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

void Target::logLine(const char *format, ...) {
    flockfile(log_);
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fputc('\n', log_);
    funlockfile(log_);
}

bool Target::listen(std::string &error) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr);

    // Non-blocking: serve() accepts only once poll says a connection waits, and a
    // connection reset meanwhile must not leave accept waiting.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, kListenBacklog) != 0) {
        error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) +
                ": " + std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);

    // Logged here, before --print-port shows the port: whoever learns the port from
    // it finds this line in the log already.
    const auto &c = options_.checksum;
    const std::string model = fromModel() ? "model \"" + model_.name + "\", " : "";
    char message[32];
    std::snprintf(message, sizeof message, "%g s", options_.messageTimeout);
    logLine("tgtsim: listening on %s:%d (%s%s-endian, real size %d, %ld parameters, checksum "
            "0x%08x 0x%08x 0x%08x 0x%08x, message deadline %s, idle timeout %s)",
            options_.address.c_str(), port_, model.c_str(), options_.bigEndian ? "big" : "little",
            options_.realSize, options_.params, c[0], c[1], c[2], c[3], message, idleText().c_str());
    std::fflush(log_);
    return true;
}

int Target::serve() {
    for (;;) {
        pollfd p[2] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) {
            logLine("tgtsim: waiting for a connection failed: %s", std::strerror(errno));
            std::fflush(log_);
            return 1;
        }
        if (p[1].revents & POLLIN) return 0;
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept(listener_, reinterpret_cast<sockaddr *>(&peer), &length);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            logLine("tgtsim: accept failed: %s", std::strerror(errno));
            std::fflush(log_);
            return 1;
        }
        const int on = 1;  // each answer on its way at once, as the link's messages (README)
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++connections_;
        char peerAddress[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, peerAddress, sizeof peerAddress);
        logLine("connection %ld from %s:%d", connections_, peerAddress, ntohs(peer.sin_port));
        std::fflush(log_);
        serveConnection(fd);
        ::close(fd);
        releaseConnectionMemory();
        std::fflush(log_);
    }
}

void Target::releaseConnectionMemory() {
    // clear() would keep the capacity; swapping with an empty temporary frees it. For a million
    // parameters next_ alone takes 8 MB. params_ and chunk_ are kept for the next connection.
    std::vector<double>().swap(next_);
    std::vector<Entry>().swap(logged_);
    // Blocks this large may stay with the allocator once freed; hand them back.
    malloc_trim(0);
}

void Target::serveConnection(int fd) {
    // Entries are laid out by the byte order and real size that CONN_RESPONSE
    // announces, so a download is understood only after the handshake.
    bool announced = false;
    for (;;) {
        unsigned char header[kHeaderSize];
        std::size_t got = 0;
        // Between messages only the idle timeout counts; from a message's first byte,
        // its deadline too.
        deadlineSet_ = false;
        Transfer r = receive(fd, header, 1, &got);
        if (r == Transfer::Done) {
            startMessage(0);
            std::size_t rest = 0;
            r = receive(fd, header + 1, sizeof header - 1, &rest);
            got += rest;
        }
        if (r != Transfer::Done) {
            if (got == 0)
                logLine("connection %ld: client %s%s", connections_, peerText(r).c_str(), closing(r));
            else
                logLine("connection %ld: client %s after %zu of %zu header bytes%s", connections_,
                        peerText(r).c_str(), got, sizeof header, closing(r));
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
        putU32(reply + kHeaderSize + 4 * w, options_.checksum[static_cast<std::size_t>(w)], options_.bigEndian);
    if (const Transfer r = sendAll(fd, reply, sizeof reply); r != Transfer::Done) {
        logLine("CONNECTION: could not send CONN_RESPONSE: %s", sendFailure(r).c_str());
        return Next::Close;
    }
    logLine("CONNECTION: sent CONN_RESPONSE");
    return Next::Continue;
}

Target::Next Target::applyDownload(int fd, const unsigned char *header) {
    const bool big = options_.bigEndian;
    const int realSize = options_.realSize;
    const std::size_t entrySize = realSize == 4 ? kEntrySizeSingle : kEntrySizeDouble;
    const uint32_t payload = getU32(header + kPayloadSizeAt, big);
    if (payload % entrySize != 0) {
        logLine("P_DOWNLOAD: %u payload bytes are not whole %zu-byte entries; dropping the "
                "connection",
                payload, entrySize);
        return Next::Close;
    }
    const std::size_t entries = payload / entrySize;
    // The link downloads each parameter at most once: a longer message is none of its.
    if (entries > params_.size()) {
        logLine("P_DOWNLOAD: %zu entries (%u bytes) are more than the %zu-element parameter vector "
                "holds; dropping the connection",
                entries, payload, params_.size());
        return Next::Close;
    }
    logLine("P_DOWNLOAD: %zu parameters (%u bytes)", entries, payload);
    startMessage(payload);

    {
        std::lock_guard<std::mutex> lock(changedMutex_);
        for (const auto &[index, value] : changed_) params_[index] = value;
        changed_.clear();
    }
    next_.assign(params_.begin(), params_.end());
    logged_.clear();
    ignored_ = 0;
    std::size_t remaining = payload;
    while (remaining > 0) {
        const std::size_t want = remaining < chunk_.size() ? remaining : chunk_.size();
        std::size_t got = 0;
        const Transfer r = receive(fd, chunk_.data(), want, &got);
        if (r != Transfer::Done) {
            logLine("P_DOWNLOAD: client %s after %zu of %u payload bytes; nothing applied%s",
                    peerText(r).c_str(), payload - remaining + got, payload, closing(r));
            return Next::Close;
        }
        apply(chunk_.data(), want / entrySize);
        remaining -= want;
    }

    for (const Entry &e : logged_) {
        if (e.index < 0 || static_cast<std::size_t>(e.index) >= params_.size()) {
            if (!options_.quiet)
                logLine("  ignored param[%d]: outside the %zu-element parameter vector", e.index, params_.size());
        } else if (fromModel()) {
            logLine("  %s = %s (param[%d])", model_.names[static_cast<std::size_t>(e.index)].c_str(),
                    valueText(e.value, realSize).c_str(), e.index);
        } else {
            logLine("  param[%d] = %s", e.index, valueText(e.value, realSize).c_str());
        }
    }
    if (options_.quiet && ignored_ != 0) {
        // One line, however many there were: the count and the first few.
        std::string named;
        for (const Entry &e : logged_) named += (named.empty() ? "" : ", ") + ("param[" + std::to_string(e.index) + "]");
        if (const std::size_t more = ignored_ - logged_.size(); more > 0)
            named += " and " + std::to_string(more) + " more";
        logLine("P_DOWNLOAD: %zu entries ignored, outside the %zu-element parameter vector: %s", ignored_,
                params_.size(), named.c_str());
    }
    if (options_.quiet || ignored_ != 0)
        logLine("P_DOWNLOAD: applied %zu of %zu parameters", entries - ignored_, entries);

    const bool taken = !link_ || changeModel();
    if (taken) params_.swap(next_);

    // The log shows what was applied by the time the client hears of it.
    std::fflush(log_);
    unsigned char reply[kHeaderSize] = {};
    reply[kKindByte] = taken ? static_cast<unsigned char>(PDL_RESPONSE) : kDownloadRefused;
    if (const Transfer r = sendAll(fd, reply, sizeof reply); r != Transfer::Done) {
        logLine("P_DOWNLOAD: could not send %s: %s", taken ? "PDL_RESPONSE" : "its refusal", sendFailure(r).c_str());
        return Next::Close;
    }
    if (taken)
        logLine("PDL_RESPONSE: sent");
    else
        logLine("P_DOWNLOAD: refusal sent (message kind %d)", kDownloadRefused);
    return Next::Continue;
}

bool Target::changeModel() {
    // The change holds the values that differ from what the model has now (compared
    // bit for bit, so that a NaN sent again is no change), each once.
    assignments_.clear();
    for (std::size_t k = 0; k < next_.size(); ++k)
        if (std::memcmp(&next_[k], &params_[k], sizeof(double)) != 0)
            assignments_.push_back({link_->slots[k].block, link_->slots[k].where, next_[k]});
    if (assignments_.empty()) return true;  // the model has these values already
    auto change = std::make_shared<hostsim::sim::Change>(std::move(assignments_));
    assignments_ = {};
    link_->changes.submit(change);
    const hostsim::sim::Change::Answer a = change->await(kChangeAnswerLimit);
    using Outcome = hostsim::sim::Change::Answer::Outcome;
    if (a.outcome == Outcome::applied) {
        logLine("P_DOWNLOAD: applied at t=%s s (step %lld)", hostsim::sim::formatTime(a.time).c_str(), a.step);
        if (link_->applied)
            for (std::size_t k = 0; k < next_.size(); ++k)
                if (std::memcmp(&next_[k], &params_[k], sizeof(double)) != 0) link_->applied(k, next_[k], a.step);
        return true;
    }
    logLine("P_DOWNLOAD: %s %s; nothing applied", a.outcome == Outcome::refused ? "refused by" : "not applied:",
            a.message.c_str());
    return false;
}

void Target::noteChanged(std::size_t index, double value) {
    std::lock_guard<std::mutex> lock(changedMutex_);
    changed_.emplace_back(index, value);
}

void Target::apply(const unsigned char *entries, std::size_t count) {
    // One loop per entry layout and log level, decided once per chunk.
    const bool big = options_.bigEndian, all = !options_.quiet;
    // Options become template arguments here, so the loop over the entries does not test them
    // again for each one. A real size other than 4 is handled as 8.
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
        const auto index = static_cast<int32_t>(getU32(entries, BigEndian));
        const double value = getReal(entries + kIndexSize, RealSize, BigEndian);
        if (index < 0 || static_cast<std::size_t>(index) >= size) {
            // --quiet keeps only the first few for its one line.
            if (LogAll || ignored_ < kIgnoredShown) logged_.push_back({index, value});
            ++ignored_;
            continue;
        }
        params[index] = value;
        if constexpr (LogAll) logged_.push_back({index, value});
    }
}

}  // namespace tgtsim
