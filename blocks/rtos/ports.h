// The port set-up the three target RTOS blocks share (osjob, osswap, osirq): one
// call-output or pass-through output port, and for osswap and osirq one input port
// whose width the simulator settles from the connected signal.
#pragma once

#include <cstdint>

#include "framework/block.h"

namespace rtos {

// A port width the simulator settles from the connected signal.
inline constexpr int32_t kDynamicWidth = -1;

// One input port of dynamic width, used by the outputs in the same step, and one
// output port of outputWidth elements. A registration the host refused (no memory
// for the port) leaves no port to size.
void declareInputAndOutput(BlockRecord *S, int32_t outputWidth);

// No input port and one output port of outputWidth elements (a source: the task).
void declareOutputOnly(BlockRecord *S, int32_t outputWidth);

}  // namespace rtos
