// Draining the board's access log into its file.
#include "hostsim/sim/port_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>


namespace hostsim::sim {

PortLogFile::PortLogFile(const std::string &path) : path_(path), out_(path) {
    if (!out_) throw std::runtime_error("cannot write the port log " + path + ": " + std::strerror(errno));
    boardsim::processBoard().setLogging(true);
}

// The board's log is cleared even when the append failed, so a broken file can't make it grow
// without bound.
bool PortLogFile::drain() {
    boardsim::Board &board = boardsim::processBoard();
    const bool ok = append(board.log().data(), board.log().size());
    board.clearLog();
    return ok;
}

bool PortLogFile::append(const boardsim::Access *accesses, std::size_t count) {
    // The first failure sticks: later calls write nothing and error() keeps its text.
    if (!error_.empty()) return false;
    boardsim::writeAccesses(out_, accesses, count);
    // The stream buffers, so a full disk may show only at the flush; the state is tested after it.
    out_.flush();
    if (!out_) error_ = "cannot write the port log " + path_ + ": " + std::strerror(errno);
    return error_.empty();
}

}  // namespace hostsim::sim
