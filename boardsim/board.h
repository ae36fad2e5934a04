// The PC-bus multifunction board at register level, for a process without the real
// board: two DAC channels, four digital output and four digital input lines, and a
// 16-channel ADC with scan range, programmable gain and busy flag, behind the
// register map of blocks/pcbus/registers.h, the blocks' own.
//
// The ADC's inputs come from configurable sources or, with loopback wiring, from the
// board's own outputs (DAC channel k to ADC channel k, digital output line i to input
// line i). Every access can be logged in order, and a fault mode keeps the busy flag
// set for ever. libportio's simulated backend sends every port access of the process
// to processBoard(). The board is driven from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "blocks/pcbus/registers.h"

namespace boardsim {

// The board model reads the same register map as the blocks that drive it.
using namespace pcbus::reg;

// An ADC input: constant `value`, or bias + amplitude * sin(2 pi frequency t + phase)
// with t the board's time (setTime) when the conversion starts.
struct Source {
    enum class Kind { constant, sine } kind = Kind::constant;
    double value = 0, amplitude = 0, frequency = 0, phase = 0, bias = 0;
};

enum class Wiring { none, loopback };  // loopback: DAC k -> ADC k, DO line i -> DI line i

struct BoardConfig {
    uint32_t base = 0x300;               // I/O base address (its low 16 bits decode)
    double adcMin = -10, adcMax = 10;    // ADC input range at gain 1, volts
    bool highGain = false;               // gain codes 1..3 mean 10/100/500, else 2/4/8
    double dacMin[kDacChannels] = {-10, -10}, dacMax[kDacChannels] = {10, 10};  // DAC output range per channel
    Wiring wiring = Wiring::none;
    int busyPolls = 1;                   // status reads that show busy after a start
    bool busyStuck = false;              // fault: the busy flag never clears
    Source inputs[kAdcChannels];                 // ADC channel sources when not looped back
    uint8_t digitalInputs = 0;           // DI register bits when not looped back; with
                                         // loopback its bits 7..4 still read as given
    int refuseErrno = 0;                 // fault for libportio's simulated backend: its
                                         // pioAcquire refuses with this errno (0: grants)
};

struct Access {
    double time;  // board time of the access
    uint16_t port;
    enum class Dir { read, write } dir;
    uint8_t value;  // written, or read back
    bool operator==(const Access &) const = default;
};

class Board {
public:
    explicit Board(BoardConfig = {});
    void configure(const BoardConfig &);   // also resets registers and the log
    const BoardConfig &config() const { return config_; }
    void setTime(double seconds);          // stamped on each access, drives the sine sources
    double time() const { return time_; }

    // One byte access. Ports outside the board, and its write-only registers, read
    // 0xFF (nothing drives the bus); writes to them change nothing. Both are logged.
    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port);

    double dacVoltage(int channel) const;  // what DAC channel k puts out now
    unsigned dacCode(int channel) const;   // the code it latched (0 after a reset)
    uint8_t digitalOutputs() const;        // the digital output register
    uint8_t digitalInputs() const;         // what the digital input register reads now
    double inputVoltage(int channel) const;  // what ADC channel k is given now
    uint8_t gainCode() const { return s_.gainCode; }
    uint8_t scanRange() const { return s_.scanRange; }
    int nextChannel() const { return static_cast<int>(s_.channel); }  // converted at the next start
    // The code a conversion of `volts` gives with the gain programmed now.
    unsigned quantise(double volts) const;

    const std::vector<Access> &log() const { return log_; }
    void clearLog() { log_.clear(); }
    void setLogging(bool on) { logging_ = on; }  // off by default (a long run must not grow)
    // One access a line: "<time> 0x<port> <r|w> 0x<value>", port and value in
    // lower-case hexadecimal (value two digits), time as %.9g: "0.001 0x304 w 0xf0".
    void writeLog(std::ostream &) const;

private:
    // The register offset of port; kRegisterCount or more for a port not the board's.
    unsigned offsetOf(uint16_t port) const;
    void record(uint16_t port, Access::Dir dir, uint8_t value);
    void startConversion();
    uint8_t status();
    double gain() const;

    BoardConfig config_;
    double time_ = 0;
    // The board's state; a reset puts back these initial values.
    struct State {
        uint8_t dacLow[kDacChannels] = {};  // low byte waiting for its high byte
        unsigned dacCode[kDacChannels] = {};
        uint8_t digitalOut = 0;
        uint8_t scanRange = 0;
        unsigned channel = 0;     // the channel the next conversion takes
        uint8_t gainCode = 0;
        unsigned result = 0;      // code of the last finished conversion
        unsigned converting = 0;  // code of the conversion in progress
        bool busy = false;
        int busyLeft = 0;         // status reads that still show busy
    } s_;
    bool logging_ = false;
    std::vector<Access> log_;
};

// Accesses as Board::writeLog writes them, one a line.
void writeAccesses(std::ostream &, const Access *accesses, std::size_t count);

// The board behind libportio's simulated backend in this process.
Board &processBoard();

}  // namespace boardsim
