// Callbacks and record rules that all eight VME blocks share: the one sample time,
// the callbacks that have nothing to do on the host, and the test for storage the
// simulator must have supplied before a callback may write to it.
#pragma once

#include <cstdint>

#include "framework/block.h"

namespace vme {

// Sets sample time 0 to period with offset 0.0.
void setSampleTime(BlockRecord *S, double period);

// True when the simulator supplied the storage (a sample-time or work vector);
// otherwise false with a message in the error status.
bool haveStorage(BlockRecord *S, const void *storage);

// True when the record carries dialog parameter index. A check the simulator may
// run on its own (flag 112) takes the parameters it needs in order and stops,
// without a message, at the first one the record does not carry: it stays inside
// the parameter array, and a count mismatch is the simulator's to report.
bool haveParam(const BlockRecord *S, int index);

}  // namespace vme

// The callbacks with nothing to do: no states (nothing to release: plx::noEndRun). Internal
// linkage keeps their addresses constants in every build (the block definition is
// checked at compile time, and the undefined-behaviour sanitizer treats the address
// of an external function as possibly null there).
namespace vme {
namespace {
inline void noStepUpdate(double *, const double *, BlockRecord *, int32_t) {}
inline void noStateDerivatives(double *, const double *, const double *, BlockRecord *, int32_t) {}
}  // namespace
}  // namespace vme
