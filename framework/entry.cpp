// plxFunction of every block plug-in: a negative left-hand count is a host call with
// the record's address in plhs slot 1 and the flag in prhs slot 3; anything else is
// a command-line call.
#include <exception>

#include "framework/dispatch.h"

namespace plx {
const char *const kBlockFailure = "Unexpected failure inside the block (out of memory?)";
}  // namespace plx

void plxFunction(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    const plx::BlockDefinition &block = plx::thisBlock;
    if (nlhs < 0) return plx::hostCall(block, plhs, prhs);
    try {
        plx::commandLineCall(block, nlhs, plhs, nrhs, prhs);
    } catch (const std::exception &) {
        plxErrMsgTxt(plx::kBlockFailure);
    }
}
