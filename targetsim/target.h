// The simulated real-time target: listens on one TCP port, serves one connection at
// a time with the external-mode protocol, keeps the model's parameter vector and
// applies each download to it, logging what it does. Clients that connect while one
// is served are queued, connected, behind it; a connection on which nothing moves for
// the idle timeout, or that takes longer than the message deadline to send a whole
// message, is closed, so that no client can keep the others waiting.
//
// With a running model (ModelLink), a download becomes one change of the runner's
// queue: it holds from a step boundary on, whole, once the blocks have re-checked
// their values, and the answer waits for that. Serving runs on a thread of its own
// and never touches the model; the log is shared line by line (stdio's lock).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/sim/changes.h"
#include "hostsim/tuning/binding.h"
#include "targetsim/options.h"

namespace tgtsim {

// How a transfer of a whole field on a connection ended: Late when the message
// deadline passed, Stopped when the target is stopping.
enum class Transfer { Done, Closed, Failed, Idle, Late, Stopped };

// The answer to a download that a block refused (or that the run could not take):
// a header whose kind is none of the protocol's, so that the link fails the download
// ("Did not get PDL_RESPONSE from target.") and the connection stays usable.
inline constexpr unsigned char kDownloadRefused = 0xFF;

// What ties the target to a running model: the runner's change queue and where each
// element of the vector lives in the model's blocks.
struct ModelLink {
    hostsim::sim::ChangeQueue &changes;
    std::vector<hostsim::tuning::Slot> slots;
    // Told of each value a download changed (its index and value, and the step from
    // which it holds), for the live page; may be empty.
    std::function<void(std::size_t, double, long long)> applied = {};
};

class Target {
public:
    // model: what tgtsim --model read, empty without it. With it, the vector starts
    // with the model's values and the log names each parameter it applies.
    // link: the running model a download changes; null when the vector is only kept.
    Target(const Options &options, std::FILE *log, ModelParameters model, ModelLink *link = nullptr);
    ~Target();
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    // Binds and listens, and logs the listening address; false with `error` set when
    // that is not possible.
    bool listen(std::string &error);
    int port() const { return port_; }
    // Serves connections one after the other; returns when accepting fails (1) or
    // after stop() (0).
    int serve();
    // From another thread: serve() ends the connection in progress and returns.
    void stop();
    // From any thread: a value changed in the running model by another way in (the
    // live page), which the vector takes before it compares the next download with it.
    void noteChanged(std::size_t index, double value);
    // One line of the log, whole (the log is shared by threads).
    void logLine(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    enum class Next { Continue, Close };

    void serveConnection(int fd);
    Next answerConnection(int fd);
    Next applyDownload(int fd, const unsigned char *header);
    // Applies whole entries to next_ as they arrive.
    void apply(const unsigned char *entries, std::size_t count);
    template <int RealSize, bool BigEndian, bool LogAll>
    void applyAs(const unsigned char *entries, std::size_t count);
    // The model's blocks take the download: true when they did (the log says from
    // which step), false when refused (the log says why).
    bool changeModel();
    // How a message's transfer ended, for the log: Done unless it ran out of time.
    Transfer receive(int fd, unsigned char *buf, std::size_t len, std::size_t *got = nullptr);
    Transfer sendAll(int fd, const unsigned char *buf, std::size_t len);
    // Waits until fd is ready; false when the idle timeout or the deadline ran out
    // (result says which) or the target is stopping.
    bool awaitReady(int fd, short events, Transfer &result);
    // What the client did, for the log: "closed the connection", ...
    std::string peerText(Transfer r) const;
    // What follows the log line of a connection that ends for being idle.
    static const char *closing(Transfer r);
    // Why a send failed, for the log.
    std::string sendFailure(Transfer r) const;
    std::string idleText() const;  // the idle timeout, "10 s"
    // The deadline of a message with this many payload bytes, from its first byte.
    std::string deadlineText() const;
    void startMessage(uint32_t payloadBytes);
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
    ModelLink *link_;
    int stopFd_ = -1;                   // readable once stop() was called
    // The deadline of the message being received, once its first byte is in.
    std::chrono::steady_clock::time_point deadline_;
    bool deadlineSet_ = false;
    double deadlineSeconds_ = 0;

    // A download is applied to a copy of the vector as it arrives and the copy takes
    // the vector's place once the whole download is in, so that a client that goes
    // away half-way leaves the vector as it was.
    std::vector<double> next_;  // released when the connection ends
    // Each entry's index and value, in order, for the log.
    struct Entry {
        int32_t index;
        double value;
    };
    std::vector<Entry> logged_;  // not kept with --quiet, except the first ignored ones; released as next_
    std::size_t ignored_ = 0;
    std::vector<hostsim::sim::Assignment> assignments_;  // the model's change: values that differ
    std::mutex changedMutex_;  // guards changed_
    std::vector<std::pair<std::size_t, double>> changed_;  // noted changes the vector has yet to take
};

}  // namespace tgtsim
