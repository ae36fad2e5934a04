// What a user needs to know of a block to put it in a model: what it does, its
// ports, and each parameter with its name, meaning, unit, allowed values, default,
// and whether a change reaches the running block (tunable) or needs a new set-up
// (fixed). A plug-in's description is the file NAME.block.json beside NAME.plx (its
// source sits beside the block's source, blocks/NAME/); a built-in kind's is built
// from the kind table (builtin_kinds.cpp).
//
// NAME.block.json, every field required and no other allowed:
//   {"name": "pbvo", "summary": "one line", "description": "a paragraph",
//    "interface": "port" or "vector", "ioPorts": true when it reaches the I/O ports,
//    "inputs": "...", "outputs": "...",
//    "parameters": [{"name": ..., "meaning": ..., "unit": "" or "s" ..., "allowed": ...,
//                    "tunable": true or false}, ...]}   (in dialog order)
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim::blocks {

struct ParameterInfo {
    std::string name;     // a plug-in's dialog name ("Initial Output"); a built-in's field ("amplitude")
    std::string meaning;
    std::string unit;     // empty: none
    std::string allowed;
    std::string fallback;  // the default as a model writes it; empty: none (it must be given)
    bool tunable = false;  // read while the block runs; else taken at set-up
    bool perElement = false;  // a built-in's field with one number per signal element
};

struct BlockInfo {
    std::string name;
    bool builtin = false;              // a built-in kind, else a plug-in
    std::vector<std::string> aliases;  // other names of a built-in kind
    std::string summary;               // one line
    std::string description;           // a plug-in's paragraph (a kind's summary says it all)
    std::string interface;             // a plug-in's: "port" or "vector"
    bool ioPorts = false;              // reaches the x86 I/O ports (the PC-bus board)
    std::string inputs, outputs;
    std::vector<ParameterInfo> parameters;  // a plug-in's in dialog order; a kind's fields
};

class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The description in the file at path; throws DescriptionError naming the file and
// what is wrong in it.
BlockInfo readDescription(const std::string &path);

// The description file of the plug-in at pluginPath: NAME.block.json beside NAME.plx.
std::string descriptionPath(const std::string &pluginPath);

}  // namespace hostsim::blocks
