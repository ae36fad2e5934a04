// The command-line call: argument checks, binding to the simulator's record or a
// record of the framework's own, installing the callbacks, and the size column.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/dispatch.h"

namespace plx {

namespace {

// Answers a direct call of the plug-in by running the block's mdlInitializeSizes and returning the
// size fields as a column of doubles. The arguments are checked first; then the call works either
// on the record that the second argument refers to, after installing the callbacks there, or on a
// newly allocated one. The port registration functions at the end serve that new record: they are
// stored in it as hooks, for the block's set-up to report its port counts through.
constexpr std::size_t kMessageBuffer = 256;  // terminator included
constexpr int kFlagSlot = 3;
constexpr int kRecordSlot = 1;
// Arguments from this slot on are the block's dialog parameters.
constexpr int kFirstParamSlot = 4;
// The second element of a record reference: the port interface's record version.
constexpr double kRecordReferenceMagic = PLX_VERSION_PORT;

// Formats into the 256-character message buffer, cutting a longer text, and ends
// the call through the host.
[[gnu::format(printf, 1, 2)]] void fail(const char *format, ...) {
    char message[kMessageBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    plxErrMsgTxt(message);
}

// The record a record reference [address; 5200229] names, or null for anything else.
BlockRecord *referencedRecord(const hxArray *ref) {
    // Two rows and at least one column ensure that both pr[0] and pr[1] exist before they are
    // read.
    if (!ref || !hxIsDouble(ref) || hxIsComplex(ref) || hxGetM(ref) != 2 || hxGetN(ref) < 1)
        return nullptr;
    const double *pr = hxGetPr(ref);
    if (!pr || pr[1] != kRecordReferenceMagic) return nullptr;
    // The fraction is cut first, so 0.5 becomes 0 and is refused. The test below is written in the
    // negative so that NaN fails it, and its upper bound, 2^64 with 8-byte pointers, keeps the
    // conversion to an integer defined.
    double address = std::trunc(pr[0]);
    // Only a positive address that fits a pointer names a record.
    if (!(address >= 1.0 && address < std::ldexp(1.0, 8 * sizeof(void *)))) return nullptr;
    return reinterpret_cast<BlockRecord *>(static_cast<std::uintptr_t>(address));
}

template <typename T>
T *callocOrFail(std::size_t count, const char *label) {
    // The memory comes zeroed, and newOwnRecord relies on that: fields it does not set stay null
    // or 0.
    void *p = hxCalloc(count, sizeof(T));
    if (!p) fail("%s: out of memory for its own record (%zu bytes)", label, count * sizeof(T));
    return static_cast<T *>(p);
}

BlockRecord *newOwnRecord(const BlockDefinition &block, const char *label, int nrhs,
                          const hxArray *prhs[]) {
    // Six arguments give two parameters, prhs[4] and prhs[5]; exactly four give none, and params
    // then stays null.
    int count = nrhs >= kFirstParamSlot + 1 ? nrhs - kFirstParamSlot : 0;
    auto *S = callocOrFail<BlockRecord>(1, label);
    auto *ext = callocOrFail<RecordExtension>(1, label);
    // The record is its own root, so an error that a callback reports through it is stored in this
    // same record.
    S->rootRecord = S;
    S->extension = ext;
    ext->callContext.value = PLX_CONTEXT_OWN_RECORD;
    S->numParamsGiven.value = count;
    S->sfunctionName = block.name;
    S->pathName = block.name;
    if (count > 0) {
        S->params = callocOrFail<const hxArray *>(static_cast<std::size_t>(count), label);
        // Only the pointers are stored; the arrays still belong to the caller and have to outlive
        // their use through the record.
        for (int i = 0; i < count; ++i) S->params[i] = prhs[kFirstParamSlot + i];
    }
    if (block.iface == Interface::port) {
        // The context is the record itself, which registerPorts casts back from void pointer.
        // Whatever is stored here has to remain a BlockRecord.
        S->regNumInputPortsFcn = registerInputPorts;
        S->regNumInputPortsContext = S;
        S->regNumOutputPortsFcn = registerOutputPorts;
        S->regNumOutputPortsContext = S;
    }
    return S;
}

void installCallbacks(const BlockDefinition &block, BlockRecord *S) {
    // These two are set for both interfaces, as neither block definition has a callback for them.
    S->mdlGetTimeOfNextVarHit = defaultGetTimeOfNextVarHit;
    S->mdlZeroCrossings = defaultZeroCrossings;
    if (block.iface == Interface::vector) {
        // The definition holds its callbacks in a union, so iface has to be tested before either
        // member is read.
        const VectorBlock &b = block.vector;
        S->mdlInitializeSizes = b.mdlInitializeSizes;
        S->mdlSampleTimes = b.mdlSampleTimes;
        S->mdlComputeOutputs.vector = b.mdlComputeOutputs;
        S->mdlEndRun = b.mdlEndRun;
        S->mdlInitializeConditions.vector = b.mdlInitializeConditions;
        S->mdlStepUpdate = b.mdlStepUpdate;
        S->mdlStateDerivatives = b.mdlStateDerivatives;
        // An optional callback is written only when the block has one; otherwise the record keeps
        // what it already held in that field.
        if (b.mdlCheckParameters) S->mdlCheckParameters = b.mdlCheckParameters;
        return;
    }
    const PortBlock &b = block.port;
    S->mdlInitializeSizes = b.mdlInitializeSizes;
    S->mdlSampleTimes = b.mdlSampleTimes;
    S->mdlComputeOutputs.port = b.mdlComputeOutputs;
    S->mdlEndRun = b.mdlEndRun;
    S->mdlKGX = b.mdlKGX;
    if (b.mdlCheckParameters) S->mdlCheckParameters = b.mdlCheckParameters;
    if (b.mdlSetWorkWidths) S->mdlSetWorkWidths = b.mdlSetWorkWidths;
    if (b.mdlInitializeConditions) S->mdlInitializeConditions.port = b.mdlInitializeConditions;
    if (b.mdlStartParameters) S->mdlStartParameters = b.mdlStartParameters;
}

// Size fields 15 to 18 and 23 are unsigned; the others signed.
bool unsignedSizeField(int index) { return (index >= 15 && index <= 18) || index == 23; }

void returnSizeColumn(const BlockRecord *S, hxArray *plhs[], const char *label) {
    hxArray *column = hxCreateDoubleMatrix(PLX_NUM_SIZE_FIELDS, 1, 0);
    if (!column) fail("%s: out of memory for the size column", label);
    double *pr = hxGetPr(column);
    const unsigned char *words = reinterpret_cast<const unsigned char *>(&S->sizes);
    for (int i = 0; i < PLX_NUM_SIZE_FIELDS; ++i) {
        // The field is the low-addressed 4 bytes of its word.
        uint32_t bits;
        std::memcpy(&bits, words + i * PLX_WORD_SIZE, sizeof bits);
        // The same bits give different numbers: 0xFFFFFFFF comes back as 4294967295 from an
        // unsigned field and as -1 from a signed one. A double holds either exactly.
        pr[i] = unsignedSizeField(i) ? static_cast<double>(bits)
                                     : static_cast<double>(static_cast<int32_t>(bits));
    }
    plhs[0] = column;
}

}  // namespace

void commandLineCall(const BlockDefinition &block, int nlhs, hxArray *plhs[], int nrhs,
                     const hxArray *prhs[]) {
    char label[kMessageBuffer];
    std::snprintf(label, sizeof label, "PLX S-function \"%s\"", block.name);

    // Has to come first, since the flag and the record reference are read from prhs[3] and prhs[1]
    // below.
    if (nrhs < 4) return fail("%s must be be called with at least 4 right hand arguments", label);
    if (nlhs > 1) return fail("%s called with too many left hand arguments", label);

    const hxArray *flag = prhs[kFlagSlot];
    const double *flagValue = hxGetPr(flag);
    // Comparing the value with its own truncation refuses 2.5, which becomes 2. NaN, infinities
    // and values such as 1e10 become INT32_MIN and differ as well.
    if (hxGetM(flag) * hxGetN(flag) != 1 || hxIsComplex(flag) || !hxIsNumeric(flag) ||
        !flagValue || plx::truncToInt32(flagValue[0]) != flagValue[0])
        return fail("The 4th right hand argument, FLAG, passed to %s must be an integer", label);
    // Flag 0, the request for the sizes, is the only one answered here; a valid integer such as 1
    // ends with this message.
    if (flagValue[0] != 0.0) return fail("Invalid flag passed to %s", label);

    BlockRecord *S = referencedRecord(prhs[kRecordSlot]);
    if (S) {
        // A port block always has its name compared. A vector block is compared only if the record
        // has an extension whose call context asks for it.
        bool checkName = block.iface == Interface::port ||
                         (S->extension && S->extension->callContext.value == PLX_CONTEXT_NAME_CHECK);
        // strcmp must not be given null, so a record without a name is compared as an empty one.
        const char *hostName = S->sfunctionName ? S->sfunctionName : "";
        if (checkName && std::strcmp(hostName, block.name) != 0)
            return fail("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", "
                        "whereas name of the S-function PLX file is \"%s\". The source needs to "
                        "be updated",
                        block.name, hostName);
        // Only a referenced record gets the callbacks, for later calls through it. The framework's
        // own record needs none, as its set-up is called directly below.
        installCallbacks(block, S);
    } else {
        S = newOwnRecord(block, label, nrhs, prhs);
    }

    // Written before mdlInitializeSizes runs, so the block's set-up already finds the version in
    // the record.
    S->sizes.version.value = block.iface == Interface::vector ? PLX_VERSION_VECTOR : PLX_VERSION_PORT;
    (block.iface == Interface::vector ? block.vector.mdlInitializeSizes
                                      : block.port.mdlInitializeSizes)(S);
    returnSizeColumn(S, plhs, label);
}

namespace {

// Stores the count and gives the ports a zeroed array; a negative count is refused.
int32_t registerPorts(void *context, int32_t count, bool inputs) {
    auto *S = static_cast<BlockRecord *>(context);
    // Returning 0 reports failure, here and when the allocation fails, and leaves the record's
    // ports and count as they were.
    if (count < 0) return 0;
    if (count > 0) {
        std::size_t size = inputs ? sizeof(InputPortInfo) : sizeof(OutputPortInfo);
        void *ports = hxCalloc(static_cast<std::size_t>(count), size);
        if (!ports) return 0;
        if (inputs) S->inputPorts = static_cast<InputPortInfo *>(ports);
        else S->outputPorts = static_cast<OutputPortInfo *>(ports);
    }
    (inputs ? S->sizes.numInputs : S->sizes.numOutputs).value = count;
    return 1;
}

}  // namespace

int32_t registerInputPorts(void *context, int32_t count) {
    return registerPorts(context, count, true);
}

int32_t registerOutputPorts(void *context, int32_t count) {
    return registerPorts(context, count, false);
}

}  // namespace plx
