// The framework's two paths into a block: the host call (a flag on the simulator's
// record) and the command-line call (set-up, returning the size column).
#pragma once

#include "framework/block.h"

namespace plx {

// The host call: the record's address in plhs slot 1, the flag in prhs slot 3.
void hostCall(const BlockDefinition &block, hxArray *plhs[], const hxArray *prhs[]);
void commandLineCall(const BlockDefinition &block, int nlhs, hxArray *plhs[], int nrhs,
                     const hxArray *prhs[]);

// The error status of a call that a block's own exception ended (it may not reach
// the host), and the message of such a command-line call.
extern const char *const kBlockFailure;

// Framework callbacks that stand in for what no block supplies.
void defaultGetTimeOfNextVarHit(BlockRecord *S);
void defaultZeroCrossings(BlockRecord *S);

// Port registration of the framework's own record.
int32_t registerInputPorts(void *context, int32_t count);
int32_t registerOutputPorts(void *context, int32_t count);

}  // namespace plx
