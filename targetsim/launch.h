// Runs tgtsim as a child process for tests and benchmarks: on a free loopback port,
// logging to a file of its own, stopped when the handle goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tgtsim {

class Launch {
public:
    // program: the tgtsim executable. args: further options; --port 0 is added
    // unless args name a port. wrapper: a command that runs tgtsim (its path and
    // options, the program's command line after them), or none. Call start() to run it.
    Launch(std::string program, std::vector<std::string> args, std::vector<std::string> wrapper = {});
    ~Launch();  // stops the process and removes its log
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;

    // Starts tgtsim and waits (at most 20 s) for it to listen. False with `error`
    // holding what went wrong (its exit status, or a port it could not bind).
    bool start(std::string &error);
    int port() const { return port_; }
    // The log so far.
    std::string log() const;
    // Waits, at most 20 s, until the log contains `text`; false when it never does.
    bool waitForLog(const std::string &text) const;
    // Whether the process is still running.
    bool running();
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    std::vector<std::string> args_, wrapper_;
    std::string dir_, logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace tgtsim
