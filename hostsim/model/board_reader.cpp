// The model's "board" object: how the simulated PC-bus board is configured (wiring,
// base address, converter ranges, gains, the busy flag's behaviour and the ADC's
// sources), checked field by field as the rest of the model is.
#include "hostsim/model/board_reader.h"

#include <cerrno>
#include <cstdlib>

#include "blocks/pcbus/registers.h"

namespace hostsim::model {

namespace {

using json = nlohmann::json;

// An absent field and one of the wrong type both give nullopt, so the board's default stands; only
// the wrong type leaves a message. The number 1 is not taken for true.
std::optional<bool> boardFlag(FieldReader &r, const json &j, const char *name) {
    if (!j.contains(name)) return std::nullopt;
    if (!j[name].is_boolean()) {
        r.fail("the board", "field " + inQuotes(name) + " must be true or false");
        return std::nullopt;
    }
    return j[name].get<bool>();
}

// [min, max], into the two optionals.
void boardRange(FieldReader &r, const json &j, const char *name, std::optional<double> &lo,
                std::optional<double> &hi) {
    // Leaving before lo and hi are touched keeps what the caller put there; readBoard relies on
    // this when it lays dac0Range and dac1Range over dacRange.
    if (!j.contains(name)) return;
    const json &range = j[name];
    // The size is tested before the elements are indexed, because indexing a const JSON array past
    // its end is undefined. Equal ends such as [5, 5] are refused too.
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number() ||
        !(range[0].get<double>() < range[1].get<double>())) {
        r.fail("the board", "field " + inQuotes(name) + " must be [min, max] with min < max");
        return;
    }
    lo = range[0].get<double>();
    hi = range[1].get<double>();
}

// One ADC channel's source, in one of three forms: null, a bare number (a constant voltage) or an
// object. A null and a refused entry both come back as nullopt, but the null leaves no message.
std::optional<BoardSource> source(FieldReader &r, const json &j, std::size_t channel) {
    std::string where = "the board's inputs[" + std::to_string(channel) + "]";
    if (j.is_null()) return std::nullopt;
    if (j.is_number()) {
        BoardSource s;
        s.value = j.get<double>();
        return s;
    }
    if (!j.is_object()) {
        r.fail(where, "must be a number (a constant voltage), null, or {\"kind\": \"sine\", ...}");
        return std::nullopt;
    }
    r.knownFields(j, where, {"kind", "value", "amplitude", "frequency", "phase", "bias"});
    BoardSource s;
    std::optional<std::string> kind = r.textField(j, "kind", where);
    // A missing or non-text kind already has its message from textField, so both tests ask for
    // kind first and add no second one.
    if (kind && *kind == "sine")
        s.kind = BoardSource::Kind::sine;
    else if (kind && *kind != "constant")
        r.fail(where, "field \"kind\" must be \"constant\" or \"sine\"");
    // The two arrays run in parallel and must keep the same order: names[k] is read into
    // *targets[k]. A field left out keeps the 0 that BoardSource starts with.
    double *targets[] = {&s.value, &s.amplitude, &s.frequency, &s.phase, &s.bias};
    const char *names[] = {"value", "amplitude", "frequency", "phase", "bias"};
    for (int k = 0; k < 5; ++k)
        if (std::optional<double> v = r.numberField(j, names[k], where)) *targets[k] = *v;
    return s;
}

}  // namespace

Board readBoard(FieldReader &r, const json &j) {
    Board b;
    if (!j.is_object()) {
        r.fail("the board", "must be an object such as {\"wiring\": \"loopback\"}");
        return b;
    }
    r.knownFields(j, "the board",
                {"wiring", "base", "adcRange", "dacRange", "dac0Range", "dac1Range", "highGain",
                 "busyPolls", "busyStuck", "inputs", "digitalInputs"});
    if (j.contains("wiring")) {
        const json &w = j["wiring"];
        if (!w.is_string() || (w.get<std::string>() != "none" && w.get<std::string>() != "loopback"))
            r.fail("the board", "field \"wiring\" must be \"none\" or \"loopback\"");
        else
            b.wiring = w.get<std::string>();
    }
    if (j.contains("base")) {
        const json &base = j["base"];
        if (base.is_number()) {
            b.base = base.get<double>();
        } else if (base.is_string()) {
            const std::string text = base.get<std::string>();
            char *end = nullptr;
            // strtoul sets errno on overflow but does not clear it on success, so an old value
            // would make a good number look refused.
            errno = 0;
            // Base 0 lets the prefix choose the radix: "0x300" and "768" both give 768, while
            // "010" is octal and gives 8.
            unsigned long v = std::strtoul(text.c_str(), &end, 0);
            // An empty text needs its own test, since strtoul then returns 0 with end on the
            // terminator, as after a good number. "-1" wraps to the largest unsigned long and
            // falls to the 0xFFFF limit.
            if (text.empty() || *end != '\0' || errno != 0 || v > 0xFFFF)
                r.fail("the board", "field \"base\" " + inQuotes(text) + " is not a port number (such as \"0x300\")");
            else
                b.base = static_cast<double>(v);
        } else {
            r.fail("the board", "field \"base\" must be a port number or a text such as \"0x300\"");
        }
    }
    boardRange(r, j, "adcRange", b.adcMin, b.adcMax);
    // dacRange serves both DAC channels, so it is read into channel 0 and copied to channel 1
    // before the single-channel fields replace either. With dacRange [0, 5] and dac1Range [-5, 5],
    // channel 0 keeps 0 to 5 and channel 1 gets -5 to 5. Copying after dac0Range would hand
    // channel 0's own range to channel 1.
    boardRange(r, j, "dacRange", b.dacMin[0], b.dacMax[0]);
    b.dacMin[1] = b.dacMin[0];
    b.dacMax[1] = b.dacMax[0];
    boardRange(r, j, "dac0Range", b.dacMin[0], b.dacMax[0]);
    boardRange(r, j, "dac1Range", b.dacMin[1], b.dacMax[1]);
    b.highGain = boardFlag(r, j, "highGain");
    b.busyPolls = r.numberField(j, "busyPolls", "the board");
    b.busyStuck = boardFlag(r, j, "busyStuck");
    b.digitalInputs = r.numberField(j, "digitalInputs", "the board");
    const json &inputs = r.arrayField(j, "inputs", "the board");
    constexpr std::size_t channels = pcbus::reg::kAdcChannels;
    if (inputs.size() > channels)
        r.fail("the board", "field \"inputs\" has room for " + std::to_string(channels) + " ADC channels");
    // A nullopt is pushed as well, so that the position in b.inputs stays the channel number.
    // Entries past the last channel are covered by the one message above and are not read.
    for (std::size_t i = 0; i < inputs.size() && i < channels; ++i) b.inputs.push_back(source(r, inputs[i], i));
    return b;
}

}  // namespace hostsim::model
