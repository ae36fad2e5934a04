// The set-up steps the four PC-bus blocks share: the start of mdlInitializeSizes and
// the one sample time.
#pragma once

#include <cstdint>

#include "framework/block.h"

namespace pcbus {

// Declares numParams dialog parameters and, when the host passed that many, runs the
// check, marks every parameter in paramFlags (when the record has the array) and
// declares one sample time. True when the block may go on to declare its ports; on a
// count mismatch (the host's to report) or a parameter error, false with nothing
// else declared.
bool beginSizes(BlockRecord *S, int32_t numParams, PlxRecordFcn checkParameters);

// The one port of a sink (one input port of width elements, used by the outputs in
// the same step, no output port) or of a source (no input port, one output port).
// A registration the host refused leaves no port to size.
void declareSinkPort(BlockRecord *S, int32_t width);
void declareSourcePort(BlockRecord *S, int32_t width);

// Sample time 0: the period in dialog parameter index as entered, offset 0.0.
void setSampleTime(BlockRecord *S, int index);

}  // namespace pcbus
