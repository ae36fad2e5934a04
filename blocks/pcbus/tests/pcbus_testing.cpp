// The PC-bus test kit.
#include "blocks/pcbus/tests/pcbus_testing.h"

#include <cstdio>
#include <cstdlib>

#include "hostsim/runtime/array.h"
#include "portio/portio.h"

namespace pcbustest {

namespace {

// Before any test runs, and before any plug-in could choose for the process.
const bool simulatedBoardOnly = [] {
    if (pioSelectBackend(PIO_BACKEND_SIMULATED) != 0) {
        std::fprintf(stderr, "pcbus tests: cannot fix the port backend to the simulated board\n");
        std::abort();
    }
    return true;
}();

}  // namespace

boardsim::Board &freshBoard(const boardsim::BoardConfig &config) {
    // The flag stays false until this file's dynamic initialisation has run, so a call from
    // another file's static initialiser is reported as a failure here.
    EXPECT_TRUE(simulatedBoardOnly);
    boardsim::Board &board = boardsim::processBoard();
    board.configure(config);
    board.setLogging(true);
    return board;
}

std::string access(char dir, unsigned port, unsigned value) {
    char text[32];
    // With 32-bit values the longest text, "w 0xffffffff 0xffffffff", is 23 characters plus the
    // terminator, so 32 bytes never truncate it.
    std::snprintf(text, sizeof text, "%c 0x%x 0x%02x", dir, port, value);
    return text;
}

std::vector<std::string> accesses() {
    std::vector<std::string> out;
    for (const boardsim::Access &a : boardsim::processBoard().log())
        out.push_back(access(a.dir == boardsim::Access::Dir::read ? 'r' : 'w', a.port, a.value));
    return out;
}

Block::~Block() {
    // A run the test ended itself has already had its work record released and userData emptied,
    // so it is not ended twice.
    if (S()->userData) flag(PLX_FLAG_END_RUN);
}

void Block::setParam(int index, std::vector<double> values) {
    auto *a = const_cast<hxArray *>(h->param(static_cast<std::size_t>(index)));
    a->kind = hxArray::Kind::Double;
    a->m = 1;
    // Counted before the move below, which takes the elements out of values.
    a->n = values.size();
    a->re = std::move(values);
    // An array that held text must not keep it beside the new numbers.
    a->chars.clear();
}

std::string printed() { return hostsim::takeOutput(); }

}  // namespace pcbustest
