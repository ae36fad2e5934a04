// Host calls: the simulator names a callback by flag. Each interface has its own
// table; a message for a flag the block has nothing for goes to the error status.
#include <exception>

#include "framework/dispatch.h"

namespace plx {

namespace {

// Turns a flag into one call, either on the block definition or on a slot of the record, and
// passes any answer or error back in the record itself. hostCall picks the table by the block's
// interface, and the table runs the callback or leaves a message in the error status. Run-time
// callbacks such as outputs come straight from the definition, while width, parameter-check and
// code-generation callbacks depend on what was stored in the record's slots. A flag that only the
// other interface knows ends as an invalid flag, for example 105 for a port block.
const char *const kInvalidFlag = "Invalid flag encountered in orvinta";

// Flags both interfaces route through a method slot the host may have filled.
void callSlot(BlockRecord *S, PlxRecordFcn slot, const char *unexpected) {
    if (slot) slot(S);
    else ssSetErrorStatus(S, unexpected);
}
void setWorkWidths(BlockRecord *S) {
    callSlot(S, S->mdlSetWorkWidths, "Unexpected call to mdlSetWorkWidths");
}
void checkParameters(BlockRecord *S) {
    callSlot(S, S->mdlCheckParameters, "Unexpected call to mdlCheckParameters");
}

// A step's flag comes first, by a branch the processor foresees, ahead of the table.
void vectorHostCall(const VectorBlock &b, BlockRecord *S, int flag) {
    if (flag == PLX_FLAG_OUTPUTS) [[likely]]
        return b.mdlComputeOutputs(S->outputs, S->states, S->inputs, S, 0);
    switch (flag) {
    case PLX_FLAG_SAMPLE_TIMES: b.mdlSampleTimes(S); return;
    case PLX_FLAG_INITIALIZE_CONDITIONS: b.mdlInitializeConditions(S->states, S); return;
    case PLX_FLAG_TIME_OF_NEXT_VAR_HIT: defaultGetTimeOfNextVarHit(S); return;
    case PLX_FLAG_UPDATE: b.mdlStepUpdate(S->states, S->inputs, S, 0); return;
    case PLX_FLAG_DERIVATIVES: b.mdlStateDerivatives(S->derivatives, S->states, S->inputs, S, 0); return;
    case PLX_FLAG_END_RUN: b.mdlEndRun(S); return;
    case PLX_FLAG_GET_INPUT_PORT_WIDTH:
        if (S->mdlGetInputPortWidth)
            S->sizes.portArgument.value = S->mdlGetInputPortWidth(S, S->sizes.portArgument.value);
        else
            ssSetErrorStatus(S, "Unexpected call to mdlGetInputPortWidth");
        return;
    case PLX_FLAG_GET_OUTPUT_PORT_WIDTH:
        if (S->mdlGetOutputPortWidth)
            S->sizes.portArgument.value = S->mdlGetOutputPortWidth(S, S->sizes.portArgument.value);
        else
            ssSetErrorStatus(S, "Unexpected call to mdlGetOutputPortWidth");
        return;
    case PLX_FLAG_SET_WORK_WIDTHS: setWorkWidths(S); return;
    case PLX_FLAG_CHECK_PARAMETERS: checkParameters(S); return;
    default:
        ssSetErrorStatus(S, kInvalidFlag);
        return;
    }
}

// For flags 115 and 116 portArgument already holds the port index, so the width comes from the
// extension. With index 1 and an extension width of 4 the slot is called as (S, 1, 4); without an
// extension the width is 0.
int32_t portWidthArgument(const BlockRecord *S) {
    return S->extension ? S->extension->portWidthArgument.value : 0;
}

void portHostCall(const PortBlock &b, BlockRecord *S, int flag) {
    if (flag == PLX_FLAG_OUTPUTS) [[likely]]
        return b.mdlComputeOutputs(S, 0);
    switch (flag) {
    case PLX_FLAG_SAMPLE_TIMES: b.mdlSampleTimes(S); return;
    case PLX_FLAG_INITIALIZE_CONDITIONS:
        // Valid only in a block that has conditions to initialise.
        if (!b.mdlInitializeConditions) break;
        if (S->mdlInitializeConditions.port) b.mdlInitializeConditions(S);
        else ssSetErrorStatus(S, "Unexpected call to mdlInitializeConditions");
        return;
    case PLX_FLAG_TIME_OF_NEXT_VAR_HIT: defaultGetTimeOfNextVarHit(S); return;
    case PLX_FLAG_END_RUN: b.mdlEndRun(S); return;
    case PLX_FLAG_SET_WORK_WIDTHS: setWorkWidths(S); return;
    case PLX_FLAG_CHECK_PARAMETERS: checkParameters(S); return;
    case PLX_FLAG_SET_INPUT_PORT_DATA_TYPE:
        ssSetErrorStatus(S, "Unexpected call to mdlSetInputPortDataType");
        return;
    case PLX_FLAG_SET_OUTPUT_PORT_DATA_TYPE:
        ssSetErrorStatus(S, "Unexpected call to mdlSetOutputPortDataType");
        return;
    case PLX_FLAG_SET_INPUT_PORT_WIDTH:
        if (S->mdlSetInputPortWidth)
            S->mdlSetInputPortWidth(S, S->sizes.portArgument.value, portWidthArgument(S));
        else
            ssSetErrorStatus(S, "Unexpected call to mdlSetInputPortWidth");
        return;
    case PLX_FLAG_SET_OUTPUT_PORT_WIDTH:
        if (S->mdlSetOutputPortWidth)
            S->mdlSetOutputPortWidth(S, S->sizes.portArgument.value, portWidthArgument(S));
        else
            ssSetErrorStatus(S, "Unexpected call to mdlSetOutputPortWidth");
        return;
    case PLX_FLAG_START_PARAMETERS:
        // Valid only in a block that takes parameter changes at the start of a run.
        if (!b.mdlStartParameters) break;
        if (S->mdlStartParameters) b.mdlStartParameters(S);
        else ssSetErrorStatus(S, "Unexpected call to mdlStartParameters");
        return;
    case PLX_FLAG_KGX: callSlot(S, S->mdlKGX, "Unexpected call to mdlKGX"); return;
    default:
        break;
    }
    ssSetErrorStatus(S, kInvalidFlag);
}

// The flag is the first double of prhs 3, truncated toward zero; a value with no
// integer (or no value at all) matches no flag.
int hostFlag(const hxArray *flag) {
    const double *pr = hxGetNumberOfElements(flag) ? hxGetPr(flag) : nullptr;
    return pr ? truncToInt32(pr[0]) : 0;
}

}  // namespace

// Reading the flag and the tables are in this one function, so that a step's call
// reaches the callback through no further call of the framework's.
void hostCall(const BlockDefinition &block, hxArray *plhs[], const hxArray *prhs[]) {
    auto *S = reinterpret_cast<BlockRecord *>(plhs[1]);
    try {
        const int flag = hostFlag(prhs[3]);
        if (block.iface == Interface::vector)
            vectorHostCall(block.vector, S, flag);
        else
            portHostCall(block.port, S, flag);
    } catch (const std::exception &) {
        // Nothing of the block's own may reach the host; the record carries the error.
        ssSetErrorStatus(S, kBlockFailure);
    }
}

void defaultGetTimeOfNextVarHit(BlockRecord *S) {
    ssSetErrorStatus(S, "To have a variable sample time, you must define "
                        "MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine");
}

void defaultZeroCrossings(BlockRecord *S) {
    ssSetErrorStatus(S, "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS "
                        "and have a mdlZeroCrossings routine");
}

}  // namespace plx
