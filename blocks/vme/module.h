// Rules the four VME multifunction module blocks (rzbits, rzvirq, rzvi, rzvo) share:
// the set-up sequence of mdlInitializeSizes, the parameter checks two of them have
// in common, the simulation notice and the ground-block outputs.
#pragma once

#include <cstdint>

#include "framework/block.h"

namespace vme {

// The notice of rzbits, rzvirq and rzvo.
extern const char *const kModuleNotice;

// Prints notice through plxPrintf while a simulation runs (callContext 0) only.
void printSimulationNotice(const BlockRecord *S, const char *notice);

// True when each of the first count parameters has exactly one element; otherwise
// false with "The parameters must be scalar." in the error status, or false with
// no message at a parameter the record does not carry (see haveParam).
bool allScalar(BlockRecord *S, int32_t count);

// True when the truncated Port value in parameter index is 0 or 1; otherwise false
// with "The Port value must be 0 or 1." in the error status (no message when the
// record does not carry the parameter).
bool validPort(BlockRecord *S, int index);

// Steps 1 and 2 of a module block's mdlInitializeSizes: declares the parameter
// count and, when the simulator passed that many, runs the check. True when the
// block may go on to declare its sizes; on a count mismatch (the simulator's to
// report) or a parameter error, false with nothing else declared.
bool beginModuleSizes(BlockRecord *S, int32_t numSFcnParams, PlxRecordFcn checkParameters);

struct ModuleSizes {
    int32_t numInputs;
    int32_t numOutputs;
    int32_t numPWork;
};

// Declares the sizes of a module block: the widths and pwork count given, no
// states, no direct feedthrough, one sample time, no other work, options 2.
void declareModuleSizes(BlockRecord *S, const ModuleSizes &sizes);

// A ground block's outputs: y[0] to y[count - 1] = 0.0, never past the output vector.
void groundOutputs(double *y, const BlockRecord *S, int32_t count);

}  // namespace vme
