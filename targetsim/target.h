// The simulated real-time target: listens on one TCP port, serves one connection at
// a time with the external-mode protocol, keeps the model's parameter vector and
// applies each download to it, logging what it does. Clients that connect while one
// is served are queued, connected, behind it; a connection on which nothing moves for
// the idle timeout is closed, so that no client can keep the others waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "targetsim/options.h"

namespace tgtsim {

// How a transfer of a whole field on a connection ended.
enum class Transfer { Done, Closed, Failed, Idle };

class Target {
public:
    // model: what tgtsim --model read, empty without it. With it, the vector starts
    // with the model's values and the log names each parameter it applies.
    Target(const Options &options, std::FILE *log, ModelParameters model);
    ~Target();
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    // Binds and listens, and logs the listening address; false with `error` set when
    // that is not possible.
    bool listen(std::string &error);
    int port() const { return port_; }
    // Serves connections one after the other; returns only when accepting fails.
    int serve();

private:
    enum class Next { Continue, Close };

    void serveConnection(int fd);
    Next answerConnection(int fd);
    Next applyDownload(int fd, const unsigned char *header);
    // Applies whole entries to next_ as they arrive.
    void apply(const unsigned char *entries, std::size_t count);
    template <int RealSize, bool BigEndian, bool LogAll>
    void applyAs(const unsigned char *entries, std::size_t count);
    void logLine(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // What the client did, for the log: "closed the connection", ...
    std::string peerText(Transfer r) const;
    // What follows the log line of a connection that ends for being idle.
    static const char *closing(Transfer r);
    // Why a send failed, for the log.
    std::string sendFailure(Transfer r) const;
    std::string idleText() const;  // the idle timeout, "10 s"
    bool fromModel() const { return !options_.model.empty(); }  // tgtsim --model
    // What a connection needed and its end no longer does goes back to the system.
    void releaseConnectionMemory();

    Options options_;
    ModelParameters model_;
    std::FILE *log_;
    int listener_ = -1;
    int port_ = 0;
    long connections_ = 0;
    std::vector<double> params_;
    std::vector<unsigned char> chunk_;  // receive buffer for download payloads
    int idleMs_;                        // the idle timeout

    // A download is applied to a copy of the vector as it arrives and the copy takes
    // the vector's place once the whole download is in, so that a client that goes
    // away half-way leaves the vector as it was.
    std::vector<double> next_;  // released when the connection ends
    // Each entry's index and value, in order, for the log.
    struct Entry {
        int32_t index;
        double value;
    };
    std::vector<Entry> logged_;  // not kept with --quiet, except ignored entries; released as next_
    std::size_t ignored_ = 0;
};

}  // namespace tgtsim
