// Draining the board's access log into its file.
#include "hostsim/sim/port_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "boardsim/board.h"

namespace hostsim::sim {

PortLogFile::PortLogFile(const std::string &path) : path_(path), out_(path) {
    if (!out_) throw std::runtime_error("cannot write the port log " + path + ": " + std::strerror(errno));
    boardsim::processBoard().setLogging(true);
}

bool PortLogFile::drain() {
    if (!error_.empty()) return false;
    boardsim::Board &board = boardsim::processBoard();
    board.writeLog(out_);
    board.clearLog();
    out_.flush();
    if (!out_) error_ = "cannot write the port log " + path_ + ": " + std::strerror(errno);
    return error_.empty();
}

}  // namespace hostsim::sim
