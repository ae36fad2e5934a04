// The model's board onto boardsim's board of this process (the one libportio's
// simulated backend drives).
#include "hostsim/sim/board.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "boardsim/board.h"
#include "hostsim/runtime/user_text.h"
#include "portio/portio.h"

namespace hostsim::sim {

// Only "hw" selects the real ports; any other text selects the simulated board.
std::string selectBackend(const std::string &which) {
    PioBackend backend = which == "hw" ? PIO_BACKEND_REAL : PIO_BACKEND_SIMULATED;
    if (pioSelectBackend(backend) == 0) return {};
    return "cannot use the " + std::string(which == "hw" ? "real I/O ports" : "simulated board") + ": " +
           std::strerror(errno);
}

void configureBoard(const model::Model &m, bool portLog) {
    // Starts from the defaults of BoardConfig and overwrites only what the model gives, so an
    // absent field, or a model without a board, keeps them.
    boardsim::BoardConfig config;
    if (m.board) {
        const model::Board &b = *m.board;
        // Any wiring text other than "loopback" means none.
        if (b.wiring) config.wiring = *b.wiring == "loopback" ? boardsim::Wiring::loopback : boardsim::Wiring::none;
        if (b.base) config.base = static_cast<uint32_t>(*b.base);
        if (b.adcMin) config.adcMin = *b.adcMin;
        if (b.adcMax) config.adcMax = *b.adcMax;
        // Each limit is optional by itself: a model may set the maximum of one output and leave
        // its minimum at the default.
        for (int k = 0; k < 2; ++k) {
            if (b.dacMin[k]) config.dacMin[k] = *b.dacMin[k];
            if (b.dacMax[k]) config.dacMax[k] = *b.dacMax[k];
        }
        if (b.highGain) config.highGain = *b.highGain;
        if (b.busyPolls) config.busyPolls = static_cast<int>(*b.busyPolls);
        if (b.busyStuck) config.busyStuck = *b.busyStuck;
        if (b.digitalInputs) config.digitalInputs = static_cast<uint8_t>(*b.digitalInputs);
        for (std::size_t k = 0; k < b.inputs.size(); ++k) {
            // The index is the same on both sides, so a gap leaves that input's default source and
            // does not shift the later ones.
            if (!b.inputs[k]) continue;
            const model::BoardSource &s = *b.inputs[k];
            boardsim::Source &d = config.inputs[k];
            // Every kind but sine becomes a constant; the sine's parameters are copied in either
            // case.
            d.kind = s.kind == model::BoardSource::Kind::sine ? boardsim::Source::Kind::sine
                                                              : boardsim::Source::Kind::constant;
            d.value = s.value;
            d.amplitude = s.amplitude;
            d.frequency = s.frequency;
            d.phase = s.phase;
            d.bias = s.bias;
        }
    }
    boardsim::Board &board = boardsim::processBoard();
    board.configure(config);
    // Set on each call, not just when a log is wanted, so the process-wide board does not keep the
    // choice of an earlier call.
    board.setLogging(portLog);
}

void setBoardTime(double seconds) { boardsim::processBoard().setTime(seconds); }

std::string writePortLog(const std::string &path) {
    std::ofstream out(path);
    if (out) boardsim::processBoard().writeLog(out);
    // Closing flushes the buffered text, so a write that fails only then, as on a full disk, still
    // shows in the stream's state tested next. A file that never opened fails the same test.
    out.close();
    if (!out) return "cannot write the port log " + quotedText(path, "") + ": " + std::strerror(errno);
    return {};
}

}  // namespace hostsim::sim
