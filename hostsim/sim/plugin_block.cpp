// A plug-in block's calls.
#include "hostsim/sim/plugin_block.h"

#include "host/hx.h"
#include "hostsim/model/report.h"
#include "hostsim/sim/flags.h"

namespace hostsim::sim {

namespace {

using model::plural;

// Drives one plug-in through its host record: set-up, preparation, start, steps and end become
// calls into the plug-in, and the error status each leaves behind becomes the failure text. setUp
// comes first and checks what the plug-in declared, prepare then allocates what those declarations
// ask for, and only after that can the run's calls be made. Calls outside a step go through
// flagCall, which clears the error status first; stepCall relies on finding it clear.
ArrayPtr toArray(const model::Value &v) {
    if (v.isText) return makeText(v.text);
    if (v.count() == 0) return makeEmpty();
    return makeMatrix(v.rows, v.columns, v.numbers);
}

std::vector<ArrayPtr> toArrays(const std::vector<model::Value> &values) {
    std::vector<ArrayPtr> arrays;
    for (const model::Value &v : values) arrays.push_back(toArray(v));
    return arrays;
}

// Flag arrays shared by every block's step calls (read-only to the plug-ins).
const hxArray *outputsFlag() {
    static const ArrayPtr flag = makeScalar(PLX_FLAG_OUTPUTS);
    return flag.get();
}
const hxArray *updateFlag() {
    static const ArrayPtr flag = makeScalar(PLX_FLAG_UPDATE);
    return flag.get();
}
const hxArray *noArgument() {
    static const ArrayPtr none = makeEmpty();
    return none.get();
}

}  // namespace

PluginBlock::PluginBlock(const model::Block &modelBlock, Plugin &plugin)
    : Block(modelBlock), plugin_(plugin), host_(modelBlock.plugin, toArrays(modelBlock.parameters)) {}

std::string PluginBlock::setUp() {
    host_.clearError();
    std::string failure = host_.failureOf(host_.setup(plugin_, false));
    if (!failure.empty()) return failure;
    // The declared counts are read only after the set-up call has succeeded, since a failed one
    // may have stopped before filling them in.
    const PlxSizeFields &sizes = host_.record()->sizes;
    if (sizes.numSFcnParams.value != host_.record()->numParamsGiven.value)
        return "expects " + plural(sizes.numSFcnParams.value, "parameter") + ", " +
               std::to_string(host_.record()->numParamsGiven.value) + " given";
    if (sizes.numContStates.value != 0)
        return "declares " + plural(sizes.numContStates.value, "continuous state") +
               "; this fixed-step runner has no solver for them";
    if (sizes.numSampleTimes.value != 1)
        return "declares " + plural(sizes.numSampleTimes.value, "sample time") +
               "; the runner drives blocks with one";
    return {};
}

std::string PluginBlock::setInputWidth(int port, int32_t width) {
    return host_.setInputWidth(plugin_, port, width);
}

std::string PluginBlock::setOutputWidth(int port, int32_t width) {
    return host_.setOutputWidth(plugin_, port, width);
}

// A dynamic output takes the width of the block's first input.
int32_t PluginBlock::proposeOutputWidth(int, bool) const {
    // Without an input there is no width to copy, and the answer is -1.
    return host_.inputPortCount() > 0 ? host_.inputWidth(0) : -1;
}

// Each call starts with a clear error status, so that what it shows is that call's.
std::string PluginBlock::flagCall(double flag) {
    host_.clearError();
    return host_.failureOf(host_.flag(plugin_, flag));
}

std::string PluginBlock::prepare() {
    portInterface_ = host_.portInterface();
    plhs_[1] = reinterpret_cast<hxArray *>(host_.record());
    for (int i = 0; i < 3; ++i) outputsArgs_[i] = updateArgs_[i] = noArgument();
    outputsArgs_[3] = outputsFlag();
    updateArgs_[3] = updateFlag();
    host_.allocateStorage();
    BlockRecord *S = host_.record();
    if (S->mdlSetWorkWidths) {
        std::string failure = flagCall(PLX_FLAG_SET_WORK_WIDTHS);
        if (!failure.empty()) return failure;
    }
    std::string failure = flagCall(PLX_FLAG_SAMPLE_TIMES);
    if (!failure.empty()) return failure;
    const PlxSizeFields &sizes = S->sizes;
    if (sizes.numIWork.value < 0 || sizes.numRWork.value < 0 || sizes.numPWork.value < 0)
        return "its work vector counts are still -1 after set-up (numIWork " + std::to_string(sizes.numIWork.value) +
               ", numRWork " + std::to_string(sizes.numRWork.value) + ", numPWork " +
               std::to_string(sizes.numPWork.value) + ")";
    host_.allocateWork();
    return {};
}

void PluginBlock::stepMemory(std::vector<const void *> &lines) const {
    lines.push_back(this);
    // The call's argument arrays (the plug-in, shared by its blocks, stays in the caches).
    for (const void *member : {static_cast<const void *>(plhs_), static_cast<const void *>(&outputsArgs_[3]),
                               static_cast<const void *>(&updateArgs_[3])})
        lines.push_back(member);
    host_.stepMemory(lines);
}

SampleTime PluginBlock::sampleTime() const {
    const BlockRecord *S = host_.record();
    return {S->sampleTimes[0], S->offsetTimes[0]};
}

bool PluginBlock::isCallOutput(std::size_t element) const {
    const std::vector<int32_t> &flags = host_.callOutputFlags();
    // An element beyond the end of the flags counts as an ordinary signal, so a caller may ask
    // about an index without checking the range first.
    return element < flags.size() && flags[element] == 1;
}

void PluginBlock::connectCall(std::size_t element, void (*target)(void *, int32_t), void *context) {
    // The closure keeps the bare target and context pointers, so whatever context points to must
    // outlive this block's calls.
    host_.connect(element, [target, context](int32_t tid) { target(context, tid); });
}

std::string PluginBlock::start() {
    BlockRecord *S = host_.record();
    if (S->mdlStartParameters) {
        std::string failure = flagCall(PLX_FLAG_START_PARAMETERS);
        if (!failure.empty()) return failure;
    }
    if (S->mdlInitializeConditions.port) {
        if (!host_.portInterface()) host_.gatherInputs();
        return flagCall(PLX_FLAG_INITIALIZE_CONDITIONS);
    }
    return {};
}

// A step's call that failed, or whose callee failed first (that is the failure to
// report then).
bool PluginBlock::stepFailed(RunContext &run, bool returned) {
    if (run.failed) return false;
    CallResult r;
    r.ok = returned;
    r.error = std::move(callError_);
    run.fail(where(), host_.failureOf(r));
    return false;
}

bool PluginBlock::hasUpdate() const {
    const BlockRecord *S = host_.record();
    // Only a block without the port interface that has discrete states gets a separate update
    // call; any other is stepped by its outputs call alone.
    return !host_.portInterface() && S->sizes.numDiscStates.value > 0;
}


std::string PluginBlock::end() { return flagCall(PLX_FLAG_END_RUN); }

// The host owns the parameter arrays: a new value is written into the array the block
// reads, as a simulator does for a tuned parameter.
double *PluginBlock::tunableValue(int position, const std::string &field, std::size_t element) {
    if (!field.empty() || position < 1 || static_cast<std::size_t>(position) > modelBlock().parameters.size())
        return nullptr;
    const hxArray *a = host_.param(static_cast<std::size_t>(position - 1));
    if (hxIsChar(a) || element >= hxGetNumberOfElements(a)) return nullptr;
    return hxGetPr(a) + element;
}

std::string PluginBlock::recheck() {
    if (!host_.record()->mdlCheckParameters) return {};
    std::string refusal = flagCall(PLX_FLAG_CHECK_PARAMETERS);
    // A step's call expects a clear error status: the refusal is the change's, not the run's.
    host_.clearError();
    return refusal;
}

}  // namespace hostsim::sim
