// osjob: one task of the target's real-time operating system. A source block whose
// single output element is a call output; the subsystem connected there is the
// task's body and runs each time the block's outputs are computed. For code
// generation it records the task's name, priority and stack size, and declares the
// integer and pointer work elements ("TaskID", "SemID") the generated task uses.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "blocks/rtos/ports.h"
#include "framework/block.h"

namespace {

// Dialog parameters, in dialog order.
enum Param : int { kTaskName = 0, kPriority = 1, kStackSize = 2, kNumParams = 3 };

constexpr int32_t kMinPriority = 0;
constexpr int32_t kMaxPriority = 255;
constexpr int32_t kMinStackSize = 0;

constexpr int32_t kOutputWidth = 1;      // one call-output element
constexpr int kTaskElement = 0;          // the element that runs the task's body
constexpr double kInheritedPeriod = -1.0;
constexpr double kNoOffset = 0.0;

constexpr int32_t kNumSettings = 3;     // TaskName, Priority, StackSize
constexpr int32_t kWorkElementWidth = 1;  // TaskID and SemID are one element each

void mdlCheckParameters(BlockRecord *S) {
    int32_t priority = ssGetParamInt(S, kPriority);
    if (priority < kMinPriority || priority > kMaxPriority) {
        ssSetErrorStatus(S, "Priority must be 0-255.");
        return;
    }
    if (ssGetParamInt(S, kStackSize) < kMinStackSize) {
        ssSetErrorStatus(S, "Stack size must be >= 0");
        return;
    }
}

void mdlInitializeSizes(BlockRecord *S) {
    S->sizes.numSFcnParams.value = kNumParams;
    // A wrong count is the simulator's to report.
    if (S->numParamsGiven.value != kNumParams) return;

    mdlCheckParameters(S);
    if (ssGetErrorStatus(S)) return;

    ssSetAllParamFlags(S);

    rtos::declareOutputOnly(S, kOutputWidth);

    ssSetPortBlockSizes(S, {.numIWork = 1, .numPWork = 1, .options = plx::kTaskAndInterruptOptions});
}

void mdlSampleTimes(BlockRecord *S) {
    S->sampleTimes[0] = kInheritedPeriod;
    S->offsetTimes[0] = kNoOffset;
    S->callOutputFlags[kTaskElement] = 1;
}

// Runs the task's body, when something is connected to it.
void mdlComputeOutputs(BlockRecord *S, int32_t tid) {
    if (!S->callTargets || !S->callTargets[kTaskElement]) return;
    S->callTargets[kTaskElement](S->callTargetArg1[kTaskElement],
                                 S->callTargetArg2[kTaskElement], tid);
}

struct FreeDeleter {
    void operator()(char *p) const noexcept { std::free(p); }
};

// The task's settings and its two work elements. The name buffer comes from the
// plug-in's own heap and is released on every way out.
void mdlKGX(BlockRecord *S) {
    const hxArray *taskName = ssGetSFcnParam(S, kTaskName);
    std::size_t length = hxGetNumberOfElements(taskName);
    std::unique_ptr<char, FreeDeleter> name;
    // A length with no room for the terminator cannot be allocated either.
    if (length < SIZE_MAX) name.reset(static_cast<char *>(std::malloc(length + 1)));
    if (!name) {
        ssSetErrorStatus(S, "memory allocation error in mdlKGX");
        return;
    }
    if (hxGetString(taskName, name.get(), length + 1) != 0) {
        ssSetErrorStatus(S, "hxGetString error in mdlKGX");
        return;
    }

    // The numbers go out as entered; only the checks truncate them.
    if (!ssWriteKGXParamSettings(S, kNumSettings,
                                 static_cast<int32_t>(SSWRITE_VALUE_QSTR), "TaskName",
                                 static_cast<const void *>(name.get()),
                                 static_cast<int32_t>(SSWRITE_VALUE_NUM), "Priority",
                                 ssGetParamDouble(S, kPriority),
                                 static_cast<int32_t>(SSWRITE_VALUE_NUM), "StackSize",
                                 ssGetParamDouble(S, kStackSize)))
        return;
    if (!ssWriteKGXWorkVect(S, "IWork", 1, "TaskID", kWorkElementWidth)) return;
    ssWriteKGXWorkVect(S, "PWork", 1, "SemID", kWorkElementWidth);
}

}  // namespace

const plx::BlockDefinition plx::thisBlock =
    plx::portBlock("osjob", {.mdlInitializeSizes = mdlInitializeSizes,
                             .mdlCheckParameters = mdlCheckParameters,
                             .mdlSampleTimes = mdlSampleTimes,
                             .mdlComputeOutputs = mdlComputeOutputs,
                             .mdlKGX = mdlKGX,
                             .mdlEndRun = plx::noEndRun});
