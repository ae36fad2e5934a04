// The simulated real-time target: listens on one TCP port, serves one connection at
// a time with the external-mode protocol, keeps the model's parameter vector and
// applies each download to it, logging what it does.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "targetsim/options.h"

namespace tgtsim {

class Target {
public:
    Target(const Options &options, std::FILE *log);
    ~Target();
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    // Binds and listens; false with `error` set when that is not possible.
    bool listen(std::string &error);
    int port() const { return port_; }
    // Logs the listening address, then serves connections one after the other;
    // returns only when accepting fails.
    int serve();

private:
    enum class Next { Continue, Close };

    void serveConnection(int fd);
    Next answerConnection(int fd);
    Next applyDownload(int fd, const unsigned char *header);
    void logLine(const char *format, ...) __attribute__((format(printf, 2, 3)));

    Options options_;
    std::FILE *log_;
    int listener_ = -1;
    int port_ = 0;
    long connections_ = 0;
    std::vector<double> params_;
    std::vector<unsigned char> chunk_;  // receive buffer for download payloads
};

}  // namespace tgtsim
