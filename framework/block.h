// What a block plug-in is built against: the shared records, the block definition
// it hands to the framework, and small helpers for the record's fields.
//
// A block plug-in defines exactly one plx::thisBlock, made by plx::vectorBlock or
// plx::portBlock from its name and callbacks; the framework's plxFunction does the
// rest. Callbacks report errors with ssSetErrorStatus and a text of static lifetime.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/kgx_writer.h"
#include "framework/record.h"
#include "host/hx.h"

namespace plx {

enum class Interface { vector, port };

// A callback every block of the interface must supply: a definition that leaves
// it out does not compile.
template <typename F>
struct Mandatory {
    constexpr Mandatory(F f) : fn(f) {}
    constexpr operator F() const { return fn; }
    F fn;
};

// Callbacks of a vector-interface block (signals as flat vectors), in the order a
// definition names them.
struct VectorBlock {
    Mandatory<PlxRecordFcn> mdlInitializeSizes;
    PlxRecordFcn mdlCheckParameters = nullptr;  // optional
    Mandatory<PlxRecordFcn> mdlSampleTimes;
    Mandatory<PlxVectorInitializeConditionsFcn> mdlInitializeConditions;
    Mandatory<PlxVectorComputeOutputsFcn> mdlComputeOutputs;
    Mandatory<PlxStepUpdateFcn> mdlStepUpdate;
    Mandatory<PlxStateDerivativesFcn> mdlStateDerivatives;
    Mandatory<PlxRecordFcn> mdlEndRun;
};

// Callbacks of a port-interface block (port records and code-generation records).
struct PortBlock {
    Mandatory<PlxRecordFcn> mdlInitializeSizes;
    PlxRecordFcn mdlCheckParameters = nullptr;       // optional
    Mandatory<PlxRecordFcn> mdlSampleTimes;
    PlxRecordFcn mdlSetWorkWidths = nullptr;         // optional
    PlxRecordFcn mdlInitializeConditions = nullptr;  // optional: makes flag 102 valid
    PlxRecordFcn mdlStartParameters = nullptr;       // optional: makes flag 117 valid
    Mandatory<PlxPortComputeOutputsFcn> mdlComputeOutputs;
    Mandatory<PlxRecordFcn> mdlKGX;
    Mandatory<PlxRecordFcn> mdlEndRun;
};

struct BlockDefinition {
    constexpr BlockDefinition(const char *n, VectorBlock cb) : name(n), iface(Interface::vector), vector(cb) {}
    constexpr BlockDefinition(const char *n, PortBlock cb) : name(n), iface(Interface::port), port(cb) {}
    const char *name;  // S-function name, also the plug-in's file name
    Interface iface;
    union {
        VectorBlock vector;  // iface == Interface::vector
        PortBlock port;      // iface == Interface::port
    };
};

constexpr BlockDefinition vectorBlock(const char *name, VectorBlock cb) { return {name, cb}; }
constexpr BlockDefinition portBlock(const char *name, PortBlock cb) { return {name, cb}; }

// The block of this plug-in; defined once in the block's own source.
extern const BlockDefinition thisBlock;

// Truncation toward zero into a 32-bit integer. A value with no 32-bit integer
// (NaN, infinities, out of range) gives INT32_MIN, as the x86 conversion does.
inline int32_t truncToInt32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace plx

inline void ssSetErrorStatus(BlockRecord *S, const char *message) {
    (S->rootRecord ? S->rootRecord : S)->errorStatus = message;
}
inline const char *ssGetErrorStatus(const BlockRecord *S) {
    return (S->rootRecord ? S->rootRecord : S)->errorStatus;
}

inline const hxArray *ssGetSFcnParam(const BlockRecord *S, int index) { return S->params[index]; }

// First double of a dialog parameter; NaN when the parameter holds no double.
inline double ssGetParamDouble(const BlockRecord *S, int index) {
    const hxArray *p = S->params[index];
    const double *pr = hxGetNumberOfElements(p) ? hxGetPr(p) : nullptr;
    return pr ? pr[0] : std::numeric_limits<double>::quiet_NaN();
}

// A count or integer setting: the first double, truncated toward zero.
inline int32_t ssGetParamInt(const BlockRecord *S, int index) {
    return plx::truncToInt32(ssGetParamDouble(S, index));
}

// The size fields a port-interface block's set-up gives besides its parameter count
// and its ports: one sample time, the work counts and the options; no states, and the
// two fields without a use here 0.
struct PortBlockSizes {
    int32_t numIWork = 0;
    int32_t numRWork = 0;
    int32_t numPWork = 0;
    int32_t options = 0;
};

inline void ssSetPortBlockSizes(BlockRecord *S, const PortBlockSizes &sizes) {
    S->sizes.numSampleTimes.value = 1;
    S->sizes.numIWork.value = sizes.numIWork;
    S->sizes.numRWork.value = sizes.numRWork;
    S->sizes.numPWork.value = sizes.numPWork;
    S->sizes.numContStates.value = 0;
    S->sizes.numDiscStates.value = 0;
    S->sizes.sizeField20.value = 0;
    S->sizes.sizeField22.value = 0;
    S->sizes.options.value = sizes.options;
}

namespace plx {

// Size field 23 as the task and interrupt blocks set it: the option bits of value 2
// and 64 (what each bit means is Orvinta's).
constexpr uint32_t kTaskAndInterruptOptions = 2u | 64u;

// mdlEndRun for a block of either interface that holds nothing past a run.
// Internal linkage keeps its address a constant in every build (the block
// definition is checked at compile time, and the undefined-behaviour sanitizer
// treats the address of an external function as possibly null there).
namespace {
inline void noEndRun(BlockRecord *) {}
}  // namespace

}  // namespace plx

// Port-interface blocks mark every dialog parameter in paramFlags, when the host gave
// the array (a record of the framework's own has none).
inline void ssSetAllParamFlags(BlockRecord *S) {
    if (!S->paramFlags) return;
    for (int32_t i = 0; i < S->numParamsGiven.value; ++i) S->paramFlags[i] = 1;
}

inline int32_t ssGetCallContext(const BlockRecord *S) {
    return S->extension ? S->extension->callContext.value : PLX_CONTEXT_SIMULATION;
}
