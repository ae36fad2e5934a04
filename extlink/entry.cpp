// tgtlink's entry: the simulator calls it in external mode with a left-hand count of
// -1 and the address of an ExternalSim record in place of the left-hand list.
#include "extlink/actions.h"

namespace {

constexpr const char *kUsage =
    "This external plx file is used by Orvinta in external mode\n"
    "for communicating with KGX targets using interprocess communications.\n";

constexpr int kExternalModeCall = -1;

}  // namespace

extern "C" void plxFunction(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    if (nlhs != kExternalModeCall) {
        plxPrintf("%s", kUsage);
        return;
    }
    auto *sim = reinterpret_cast<ExternalSim *>(plhs);
    if (sim->recordSize != static_cast<int32_t>(sizeof(ExternalSim)))
        plxErrMsgTxt(
            "\nThe size of the 'ExternalSim' structure passed by ORVINTA and the size of the "
            "structure used by ext_main are not consistent.  The plx file is either out of "
            "date or built with structure alignment not equal to 8.  Make sure that the "
            "external mode plx file was built using the include file: "
            "<veltraneroot>/kgx/ext_mode/extsim\n.");
    if (sim->actionBits == 0) return;
    extlink::runActions(extlink::linkState(), *sim, nrhs, prhs);
}
