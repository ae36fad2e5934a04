// The benches' model: chains of pbvi -> gain -> osswap WRITE -> osswap READ -> pbvo
// on the simulated board with hardware access on (4 plug-in blocks and one built-in
// gain a chain).
#pragma once

#include <string>

namespace simbench {

constexpr int kPluginBlocksPerChain = 4;

inline std::string chainModel(int chains) {
    std::string blocks, lines;
    for (int i = 0; i < chains; ++i) {
        std::string n = std::to_string(i);
        blocks += R"({"name": "in)" + n + R"(", "plugin": "pbvi", "parameters": ["0x300", [-10, 10], 1, 1, 0.001, 1]},
    {"name": "gain)" + n + R"(", "kind": "gain", "gain": 0.5},
    {"name": "write)" + n + R"(", "plugin": "osswap", "parameters": ["WRITE", -1]},
    {"name": "read)" + n + R"(", "plugin": "osswap", "parameters": ["READ", -1]},
    {"name": "out)" + n + R"(", "plugin": "pbvo", "parameters": ["0x300", [-10, 10], 0, 0, 1, 0.001, 1]})";
        blocks += i + 1 < chains ? ",\n    " : "";
        lines += R"({"from": "in)" + n + R"(", "to": "gain)" + n + R"("}, {"from": "gain)" + n + R"(", "to": "write)" + n +
                 R"("}, {"from": "write)" + n + R"(", "to": "read)" + n + R"("}, {"from": "read)" + n + R"(", "to": "out)" +
                 n + R"("})";
        lines += i + 1 < chains ? ",\n    " : "";
    }
    return R"({"name": "bench", "step": 0.001, "stop": 99.999, "board": {"wiring": "loopback"},
  "blocks": [
    )" + blocks + R"(],
  "lines": [
    )" + lines + "]}\n";
}

}  // namespace simbench
