// Test helpers for the PC-bus blocks: dialog parameters and simulator records through
// the real plug-ins (the VME tests' helpers, which fit every block), the simulated
// board behind libportio, and its access log in a form a test can compare.
//
// Linking this kit fixes the process's port backend to the simulated board before
// main runs, whatever PORTIO_BACKEND says: no test reaches a real port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blocks/vme/tests/vme_testing.h"
#include "boardsim/board.h"
#include "framework/dispatch.h"

namespace pcbustest {

using vmetest::commandLine;
using vmetest::P;
using vmetest::Params;
using vmetest::describe;
using vmetest::kUntouched;
using vmetest::sizeColumn;
using enum vmetest::SizeIndex;

// params with parameter index replaced by value.
inline Params with(Params params, int index, P value) {
    params[static_cast<std::size_t>(index)] = std::move(value);
    return params;
}

// The board of this process, reset to config, logging every access from now on.
boardsim::Board &freshBoard(const boardsim::BoardConfig &config = {});

// The accesses logged since the last fresh board, one "w 0x304 0xf0" or
// "r 0x308 0x80" each.
std::vector<std::string> accesses();
std::string access(char dir, unsigned port, unsigned value);

// A simulator record of a block set up through its plug-in; a run it started and
// did not end is ended (flag 107) when the test leaves, so no work record outlives it.
struct Block : vmetest::Block {
    using vmetest::Block::Block;
    ~Block();
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    // Input or output port 0.
    std::vector<double> &in() { return h->input(0); }
    std::vector<double> &out() { return h->output(0); }
    // A dialog parameter changed as the host changes it during a run.
    void setParam(int index, std::vector<double> values);
};

// What plxPrintf printed since the last call.
std::string printed();

}  // namespace pcbustest
