// A model as the stand-in host reads it from its JSON file: blocks (plug-in blocks
// with their dialog parameters, built-in host blocks with their fields), the lines
// between their ports, the calls from call-output elements to subsystems, and the
// simulated board. This is the file's content after its structural checks (fields,
// types, names, lines, calls); nothing here loads a plug-in.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hostsim::model {

// A dialog parameter or a built-in block's field: a real matrix (column by column)
// or a text.
struct Value {
    bool isText = false;
    std::size_t rows = 0, columns = 0;
    std::vector<double> numbers;  // rows * columns, column by column
    std::string text;
    std::vector<std::string> texts;  // a field that is an array of texts (logger labels)

    std::size_t count() const { return numbers.size(); }
};

// "a:k" is port k of block a; "a" alone is port 0.
struct PortRef {
    std::string block;
    int port = 0;
    std::string text() const;  // "a" for port 0, else "a:k"
};

struct Block {
    std::string name;
    std::string plugin;  // a plug-in block: the plug-in's name; empty for a built-in
    std::string kind;    // a built-in block: its kind (canonical name); empty for a plug-in
    std::vector<Value> parameters;        // plug-in blocks, in dialog order
    std::vector<int> fixed;               // plug-in blocks: dialog positions (1-based) not tunable
    std::map<std::string, Value> fields;  // built-in blocks, as given (defaults not filled in)
    std::vector<std::string> fixedFields; // built-in blocks: numeric fields not tunable
    std::string subsystem;                // empty: the model itself
    std::size_t index = 0;                // position in Model::blocks

    bool isPlugin() const { return !plugin.empty(); }
    // "block 'wave' (sine)": how messages name the block.
    std::string where() const;
};

struct Line {
    PortRef from, to;
    std::string where;  // "lines[2] (wave -> scope:1)", or in a subsystem "subsystem 'h' lines[0] (...)"
};

struct Call {
    PortRef from;    // block and call-output element
    std::string to;  // subsystem name
    std::string where;
};

struct Subsystem {
    std::string name;
    std::vector<std::size_t> blocks;  // indices into Model::blocks, in file order
};

// What a model can set of the simulated PC-bus board. Unset fields keep the board's
// defaults.
struct BoardSource {
    enum class Kind { constant, sine } kind = Kind::constant;
    double value = 0, amplitude = 0, frequency = 0, phase = 0, bias = 0;
};

struct Board {
    std::optional<std::string> wiring;  // "none" or "loopback"
    std::optional<double> base;
    std::optional<double> adcMin, adcMax;
    std::optional<double> dacMin[2], dacMax[2];
    std::optional<bool> highGain;
    std::optional<double> busyPolls;
    std::optional<bool> busyStuck;
    std::vector<std::optional<BoardSource>> inputs;  // per ADC channel (null: the default)
    std::optional<double> digitalInputs;
};

struct Model {
    std::string file;  // the path it was read from, as given: every message starts with it
    std::string name;
    double step = 0;
    std::optional<double> stop;  // absent: the command line must give it
    std::optional<Board> board;
    std::vector<Block> blocks;  // the model's blocks, then each subsystem's, in file order
    std::vector<Line> lines;    // the model's lines, then each subsystem's
    std::vector<Call> calls;
    std::vector<Subsystem> subsystems;

    // Blocks and subsystems by name (the first of equal names). Found through an index
    // made on the first look-up, which the structural checks make while the model is
    // read: blocks and subsystems are only added before it.
    const Block *findBlock(const std::string &name) const;
    // The index of a block the model has (its structure has been checked).
    std::size_t blockIndex(const std::string &name) const { return findBlock(name)->index; }
    const Subsystem *findSubsystem(const std::string &name) const;
    // The index of a subsystem the model has (its structure has been checked).
    std::size_t subsystemIndex(const std::string &name) const {
        return static_cast<std::size_t>(findSubsystem(name) - subsystems.data());
    }

private:
    // Name -> index; entries of blocks and subsystems from these counts on are not yet in.
    mutable std::unordered_map<std::string, std::size_t> blockNames_, subsystemNames_;
    mutable std::size_t blocksIndexed_ = 0, subsystemsIndexed_ = 0;
};

}  // namespace hostsim::model
