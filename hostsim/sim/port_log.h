// The simulated board's access log written as a run goes, for a run that lasts until
// it is stopped (a target): what the board logged since the last drain is appended
// to the file and dropped from the board, so memory stays bounded. The lines are the
// board's own (boardsim::Board::writeLog), as the port log of a finished run.
#pragma once

#include <cstddef>
#include <fstream>

#include "boardsim/board.h"
#include <string>

namespace hostsim::sim {

class PortLogFile {
public:
    // Creates or truncates the file and turns the board's logging on; throws
    // std::runtime_error with the path and the system's reason when it cannot.
    explicit PortLogFile(const std::string &path);
    // Appends and flushes the accesses logged since the last drain. False once a
    // write failed; error() says why.
    bool drain();
    // Appends these accesses (taken from the board by another thread) and flushes.
    bool append(const boardsim::Access *accesses, std::size_t count);
    const std::string &error() const { return error_; }

private:
    std::string path_;
    std::ofstream out_;
    std::string error_;
};

}  // namespace hostsim::sim
