// The framework's two paths into a block: the host call (a flag on the simulator's
// record) and the command-line call (set-up, returning the size column).
#pragma once

#include "framework/block.h"

namespace plx {

// Flags of host calls.
enum Flag : int {
    kFlagSampleTimes = 101,
    kFlagInitializeConditions = 102,
    kFlagTimeOfNextVarHit = 103,
    kFlagOutputs = 104,
    kFlagUpdate = 105,
    kFlagDerivatives = 106,
    kFlagEndRun = 107,
    kFlagZeroCrossings = 108,
    kFlagGetInputPortWidth = 109,
    kFlagGetOutputPortWidth = 110,
    kFlagSetWorkWidths = 111,
    kFlagCheckParameters = 112,
    kFlagSetInputPortDataType = 113,
    kFlagSetOutputPortDataType = 114,
    kFlagSetInputPortWidth = 115,
    kFlagSetOutputPortWidth = 116,
    kFlagStartParameters = 117,
    kFlagKGX = 119,
};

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
