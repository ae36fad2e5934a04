// plxFunction of every block plug-in: a negative left-hand count is a host call with
// the record's address in plhs slot 1 and the flag in prhs slot 3; anything else is
// a command-line call.
#include <exception>

#include "framework/dispatch.h"

namespace {

// The flag is the first double of prhs 3, truncated toward zero; a value with no
// integer (or no value at all) matches no flag.
int hostFlag(const hxArray *flag) {
    const double *pr = hxGetNumberOfElements(flag) ? hxGetPr(flag) : nullptr;
    return pr ? plx::truncToInt32(pr[0]) : 0;
}

const char *const kBlockFailure = "Unexpected failure inside the block (out of memory?)";

}  // namespace

void plxFunction(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    const plx::BlockDefinition &block = plx::thisBlock;
    if (nlhs < 0) {
        auto *S = reinterpret_cast<BlockRecord *>(plhs[1]);
        try {
            plx::hostCall(block, S, hostFlag(prhs[3]));
        } catch (const std::exception &) {
            // Nothing of the block's own may reach the host; the record carries the error.
            ssSetErrorStatus(S, kBlockFailure);
        }
        return;
    }
    try {
        plx::commandLineCall(block, nlhs, plhs, nrhs, prhs);
    } catch (const std::exception &) {
        plxErrMsgTxt(kBlockFailure);
    }
}
