// The simulated PC-bus board: register decoding, the converters and the access log.
#include "boardsim/board.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace boardsim {

namespace {

constexpr uint8_t kOpenBus = 0xFF;  // what a read gets where nothing drives the bus
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Gains of the codes 0..3, in the board's two gain sets.
constexpr double kLowGains[] = {1, 2, 4, 8};
constexpr double kHighGains[] = {1, 10, 100, 500};

}  // namespace

Board::Board(BoardConfig config) { configure(config); }

void Board::configure(const BoardConfig &config) {
    config_ = config;
    s_ = State{};
    log_.clear();
}

void Board::setTime(double seconds) { time_ = seconds; }

unsigned Board::offsetOf(uint16_t port) const {
    return static_cast<uint16_t>(port - static_cast<uint16_t>(config_.base));
}

void Board::record(uint16_t port, Access::Dir dir, uint8_t value) {
    if (logging_) log_.push_back(Access{time_, port, dir, value});
}

void Board::write(uint16_t port, uint8_t value) {
    record(port, Access::Dir::write, value);
    const unsigned offset = offsetOf(port);
    if (offset >= kRegisterCount) return;
    switch (offset) {
    case kAdcStart: startConversion(); return;
    case kScanRange:
        s_.scanRange = value;
        s_.channel = value & kScanChannelMask;
        return;
    case kDigital: s_.digitalOut = value; return;
    case kGain: s_.gainCode = value & kGainCodeMask; return;
    default: break;
    }
    for (int ch = 0; ch < kDacChannels; ++ch) {
        if (offset == kDacLow(ch)) s_.dacLow[ch] = value;
        if (offset == kDacHigh(ch)) s_.dacCode[ch] = codeFromBytes(s_.dacLow[ch], value);
    }
}

uint8_t Board::read(uint16_t port) {
    uint8_t value = kOpenBus;
    switch (offsetOf(port)) {
    case kAdcLow: value = codeLowByte(s_.result); break;
    case kAdcHigh: value = codeHighByte(s_.result); break;
    case kDigital: value = digitalInputs(); break;
    case kStatus: value = status(); break;
    default: break;  // write-only registers, and ports not the board's
    }
    record(port, Access::Dir::read, value);
    return value;
}

// The multiplexer takes the channel in turn, then steps through the scan range one
// channel per conversion and wraps from the last channel to the first.
void Board::startConversion() {
    s_.converting = quantise(inputVoltage(static_cast<int>(s_.channel)));
    const unsigned first = s_.scanRange & kScanChannelMask;
    const unsigned last = (s_.scanRange >> kScanLastShift) & kScanChannelMask;
    s_.channel = s_.channel == last ? first : (s_.channel + 1) % kAdcChannels;
    s_.busy = true;
    s_.busyLeft = config_.busyPolls;
    if (s_.busyLeft <= 0 && !config_.busyStuck) {
        s_.busy = false;
        s_.result = s_.converting;
    }
}

// The result registers change only when a conversion ends, so a reader that does
// not wait for the busy flag gets the previous result.
uint8_t Board::status() {
    if (!s_.busy) return 0;
    if (config_.busyStuck || s_.busyLeft-- > 0) return kBusy;
    s_.busy = false;
    s_.result = s_.converting;
    return 0;
}

double Board::gain() const { return (config_.highGain ? kHighGains : kLowGains)[s_.gainCode & kGainCodeMask]; }

unsigned Board::quantise(double volts) const {
    // The gain stage amplifies, then the converter spans [adcMin, adcMax] in 4096 counts.
    double x = (volts * gain() - config_.adcMin) * kCodeCounts / (config_.adcMax - config_.adcMin);
    if (!(x >= 0)) return 0;  // below the range, or no voltage at all (NaN)
    if (x >= kCodeMax) return kCodeMax;
    return static_cast<unsigned>(std::floor(x));
}

double Board::dacVoltage(int channel) const {
    if (channel < 0 || channel >= kDacChannels) return 0;
    const double span = config_.dacMax[channel] - config_.dacMin[channel];
    return config_.dacMin[channel] + s_.dacCode[channel] * span / kCodeCounts;
}

unsigned Board::dacCode(int channel) const {
    return channel >= 0 && channel < kDacChannels ? s_.dacCode[channel] : 0;
}

uint8_t Board::digitalOutputs() const { return s_.digitalOut; }

uint8_t Board::digitalInputs() const {
    if (config_.wiring != Wiring::loopback) return config_.digitalInputs;
    return static_cast<uint8_t>((config_.digitalInputs & ~kDigitalLineMask) | (s_.digitalOut & kDigitalLineMask));
}

double Board::inputVoltage(int channel) const {
    if (channel < 0 || channel >= kAdcChannels) return 0;
    if (config_.wiring == Wiring::loopback && channel < kDacChannels) return dacVoltage(channel);
    const Source &s = config_.inputs[channel];
    if (s.kind == Source::Kind::constant) return s.value;
    return s.bias + s.amplitude * std::sin(kTwoPi * s.frequency * time_ + s.phase);
}

void writeAccesses(std::ostream &out, const Access *accesses, std::size_t count) {
    char line[64];
    for (std::size_t i = 0; i < count; ++i) {
        const Access &a = accesses[i];
        std::snprintf(line, sizeof line, "%.9g 0x%x %c 0x%02x\n", a.time, static_cast<unsigned>(a.port),
                      a.dir == Access::Dir::read ? 'r' : 'w', static_cast<unsigned>(a.value));
        out << line;
    }
}

void Board::writeLog(std::ostream &out) const { writeAccesses(out, log_.data(), log_.size()); }

Board &processBoard() {
    static Board board;
    return board;
}

}  // namespace boardsim
