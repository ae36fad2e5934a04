// The simulator's side of a block record.
#include "hostsim/runtime/host_record.h"

#include <cstring>
#include <new>
#include <sstream>
#include <stdexcept>

#include "framework/dispatch.h"

namespace hostsim {

// Builds a block record inside the object, lets a plug-in fill it in through calls, and makes the
// storage its pointers lead to. The constructor sets names, parameters and registration callbacks;
// setup makes the set-up call, during which the block can register ports, and then allocateStorage
// turns the declared sizes into signals, tables and work vectors. Widths must be settled before
// allocateStorage to shape that storage, and inputs are connected after it, since it resets the
// connections. Nearly every method splits on portInterface(): ports with records of their own, or
// single input and output vectors.
HostRecord::HostRecord(std::string sfunctionName, std::vector<ArrayPtr> params)
    : name_(std::move(sfunctionName)), params_(std::move(params)) {
    BlockRecord *S = new (recordSpace_ + kRecordOffset) BlockRecord{};
    // The record points into this object (name_, ext_, and this as callback context), which holds
    // only because a HostRecord can be neither copied nor moved.
    S->sfunctionName = name_.c_str();
    S->pathName = name_.c_str();
    S->rootRecord = S;
    S->extension = &ext_;
    ext_.callContext.value = PLX_CONTEXT_SIMULATION;
    for (const ArrayPtr &p : params_) paramPtrs_.push_back(p.get());
    paramFlags_.assign(params_.size(), 0);
    S->numParamsGiven.value = static_cast<int32_t>(params_.size());
    // These handles are borrowed from params_, which owns the arrays. allocateStorage later points
    // S->params at a copy of the list.
    S->params = paramPtrs_.empty() ? nullptr : paramPtrs_.data();
    S->paramFlags = paramFlags_.empty() ? nullptr : paramFlags_.data();
    S->regNumInputPortsFcn = registerInputs;
    S->regNumInputPortsContext = this;
    S->regNumOutputPortsFcn = registerOutputs;
    S->regNumOutputPortsContext = this;
}

// Reached through the record with this object as ctx. A negative count is refused with 0 and
// changes nothing; any other count replaces earlier ports with fresh records, and 0 leaves a null
// array.
int32_t HostRecord::registerInputs(void *ctx, int32_t count) {
    auto *h = static_cast<HostRecord *>(ctx);
    if (count < 0) return 0;
    h->inputPorts_.assign(static_cast<std::size_t>(count), InputPortInfo{});
    h->rec()->sizes.numInputs.value = count;
    h->rec()->inputPorts = count ? h->inputPorts_.data() : nullptr;
    return 1;
}

int32_t HostRecord::registerOutputs(void *ctx, int32_t count) {
    auto *h = static_cast<HostRecord *>(ctx);
    if (count < 0) return 0;
    h->outputPorts_.assign(static_cast<std::size_t>(count), OutputPortInfo{});
    h->rec()->sizes.numOutputs.value = count;
    h->rec()->outputPorts = count ? h->outputPorts_.data() : nullptr;
    return 1;
}

// The zero flag and the record reference go in as ordinary arguments. r.ok only says that nothing
// was thrown, so a status left in the record has to be read with failureOf.
CallResult HostRecord::setup(Plugin &p, bool allocate) {
    ArrayPtr none = makeEmpty();
    ArrayPtr ref = makeRecordReference(rec());
    ArrayPtr flag = makeScalar(0);
    CallResult r = p.call(0, {none.get(), ref.get(), none.get(), flag.get()});
    if (r.ok && allocate) allocateStorage();
    return r;
}

CallResult HostRecord::flag(Plugin &p, double flagValue) {
    ArrayPtr flag = makeScalar(flagValue);
    return hostCall(p, flag.get());
}

CallResult HostRecord::hostCall(Plugin &p, const hxArray *flag) {
    static const ArrayPtr none = makeEmpty();
    // The record travels in the second output slot disguised as an array. The count of -1 makes
    // Plugin::call skip collecting outputs, so the record is never taken for an array to own.
    hxArray *plhs[2] = {nullptr, reinterpret_cast<hxArray *>(rec())};
    const hxArray *prhs[4] = {none.get(), none.get(), none.get(), flag};
    return p.call(-1, plhs, 4, prhs);
}

// A thrown error's text wins over the status, which is read from the root record because that may
// be another record than this one. Trailing blanks and line breaks go: "bad width\n" gives "bad
// width", and a status of only "\n" gives the fixed text.
std::string HostRecord::failureOf(const CallResult &r) const {
    const BlockRecord *root = rec()->rootRecord ? rec()->rootRecord : rec();
    if (r.ok && !root->errorStatus) return {};
    std::string text = r.ok ? root->errorStatus : r.error;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // An error status is an error whatever it says.
    return text.empty() ? "an error with no message" : text;
}

// Turns a declared size into a length. Without the test, an open width of -1 would wrap to a huge
// size_t; here it gives 0.
static std::size_t count(int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The range comes from the registration vector, whose size remains the port count, but the record
// returned is the one S points to. After allocateStorage that is the copy in portBlock_, and the
// vector's own records are stale.
InputPortInfo &HostRecord::inputPort(int port) const {
    if (port < 0 || static_cast<std::size_t>(port) >= inputPorts_.size())
        throw std::out_of_range("input port " + std::to_string(port) + " of " + std::to_string(inputPorts_.size()));
    return rec()->inputPorts[port];
}

OutputPortInfo &HostRecord::outputPort(int port) const {
    if (port < 0 || static_cast<std::size_t>(port) >= outputPorts_.size())
        throw std::out_of_range("output port " + std::to_string(port) + " of " + std::to_string(outputPorts_.size()));
    return rec()->outputPorts[port];
}

void HostRecord::stepMemory(std::vector<const void *> &lines) const {
    const BlockRecord *S = rec();
    // The record's words a step's call reads: the root record and the error status, the
    // port and parameter arrays, and the work vectors and user data where the block
    // has them.
    lines.push_back(&S->rootRecord);
    // One address is enough for the port and parameter array pointers, as kRecordOffset puts
    // inputPorts at the start of a cache line.
    lines.push_back(&S->inputPorts);
    if (S->iwork) lines.push_back(&S->iwork);
    if (S->pwork) lines.push_back(&S->pwork);
    if (S->userData) lines.push_back(&S->userData);
    if (portInterface()) {
        for (std::size_t i = 0; i < inputPorts_.size(); ++i) {
            const InputPortInfo &in = S->inputPorts[i];
            lines.push_back(&in.width);
            lines.push_back(&in.signalPtrs);
            // (What they point to is another block's output, written just before.)
            if (in.signalPtrs) lines.push_back(in.signalPtrs);
        }
        // outputSignals_ has an entry per port only once allocateStorage has run, so this method
        // must come after it.
        for (std::size_t i = 0; i < outputPorts_.size(); ++i) {
            lines.push_back(&S->outputPorts[i].width);
            lines.push_back(&S->outputPorts[i].signal);
            if (!outputSignals_[i].empty()) lines.push_back(outputSignals_[i].data());
        }
    } else {
        for (const std::vector<double> *v : {&inputs_, &outputs_, &states_})
            if (!v->empty()) lines.push_back(v->data());
        if (!vectorSources_.empty()) lines.push_back(vectorSources_.data());
    }
    // Blocks read some of their numeric parameters at every step, through the handles
    // (a small array's values lie in its handle's line); a text is read at set-up.
    if (S->params) lines.push_back(S->params);
    // hxGetPr gives null for an empty or Int32 array, so such a parameter adds its handle alone.
    for (const ArrayPtr &p : params_) {
        if (p->kind == hxArray::Kind::Char) continue;
        lines.push_back(p.get());
        if (const double *values = hxGetPr(p.get())) lines.push_back(values);
    }
    if (!iwork_.empty()) lines.push_back(iwork_.data());
    if (!pwork_.empty()) lines.push_back(pwork_.data());
    // Once the run has started: the first line of what the block keeps for itself.
    for (void *p : pwork_)
        if (p) lines.push_back(p);
    // Above, the address of the userData word was added; this is the memory it points to.
    if (S->userData) lines.push_back(S->userData);
}

// On the vector interface any width but 0 makes one port, so a still open -1 counts as a port too.
int HostRecord::inputPortCount() const {
    if (portInterface()) return static_cast<int>(inputPorts_.size());
    return rec()->sizes.numInputs.value != 0 ? 1 : 0;
}

int HostRecord::outputPortCount() const {
    if (portInterface()) return static_cast<int>(outputPorts_.size());
    return rec()->sizes.numOutputs.value != 0 ? 1 : 0;
}

// The vector interface has a single width, so port is neither used nor checked there. On the port
// interface a bad port throws out_of_range.
int32_t HostRecord::inputWidth(int port) const {
    return portInterface() ? inputPort(port).width.value : rec()->sizes.numInputs.value;
}

int32_t HostRecord::outputWidth(int port) const {
    return portInterface() ? outputPort(port).width.value : rec()->sizes.numOutputs.value;
}

bool HostRecord::inputFeedthrough(int port) const {
    return (portInterface() ? inputPort(port).directFeedthrough.value
                            : rec()->sizes.directFeedthrough.value) != 0;
}

std::string HostRecord::setInputWidth(Plugin &p, int port, int32_t width) { return setWidth(p, true, port, width); }

std::string HostRecord::setOutputWidth(Plugin &p, int port, int32_t width) { return setWidth(p, false, port, width); }

// Returns early with the failure text, before the host stores a width itself. On the port
// interface a bad port throws before the block is called.
std::string HostRecord::setWidth(Plugin &p, bool input, int port, int32_t width) {
    BlockRecord *S = rec();
    if (!portInterface()) {
        PlxInt32Word &count = input ? S->sizes.numInputs : S->sizes.numOutputs;
        if (input ? S->mdlGetInputPortWidth != nullptr : S->mdlGetOutputPortWidth != nullptr) {
            // The same word carries the question and the answer: the host offers a width, and the
            // block may overwrite it. Offered 4, a block that writes 2 gets 2 stored in count.
            S->sizes.portArgument.value = width;
            const double widthFlag = input ? PLX_FLAG_GET_INPUT_PORT_WIDTH : PLX_FLAG_GET_OUTPUT_PORT_WIDTH;
            std::string failure = failureOf(flag(p, widthFlag));
            if (!failure.empty()) return failure;
            width = S->sizes.portArgument.value;
        }
        count.value = width;
        return {};
    }
    PlxInt32Word &declared = input ? inputPort(port).width : outputPort(port).width;
    if (input ? S->mdlSetInputPortWidth != nullptr : S->mdlSetOutputPortWidth != nullptr) {
        // Here portArgument holds the port number, so the width needs a second word, in the
        // extension.
        S->sizes.portArgument.value = port;
        ext_.portWidthArgument.value = width;
        const double widthFlag = input ? PLX_FLAG_SET_INPUT_PORT_WIDTH : PLX_FLAG_SET_OUTPUT_PORT_WIDTH;
        std::string failure = failureOf(flag(p, widthFlag));
        if (!failure.empty()) return failure;
    }
    // A callback that left the width open accepts the host's.
    if (declared.value < 0) declared.value = width;
    // A width of 0 or more stays as it is, even if it differs from the one offered: offered 4, a
    // port declared as 2 remains 2, and the result is still empty.
    return {};
}

// Only the address is kept, so source must stay valid for as long as the block reads this input.
// The width test is needed on the port interface because signalPtrs is a bare pointer; the vector
// interface ignores port and relies on at().
void HostRecord::connectInput(int port, std::size_t element, const double *source) {
    if (portInterface()) {
        InputPortInfo &in = inputPort(port);
        if (element >= count(in.width.value))
            throw std::out_of_range("element " + std::to_string(element) + " of input port " + std::to_string(port) +
                                    " of width " + std::to_string(in.width.value));
        in.signalPtrs[element] = source;
        return;
    }
    vectorSources_.at(element) = source;
}

// An element without a source keeps its value in inputs_, which is 0.0 after allocation or
// whatever was written through inputs(). On the port interface the block reads through signalPtrs
// instead.
void HostRecord::gatherInputs() {
    for (std::size_t i = 0; i < vectorSources_.size(); ++i)
        if (vectorSources_[i]) inputs_[i] = *vectorSources_[i];
}

// The pointer is good until allocateStorage runs again and refills the vectors.
const double *HostRecord::outputSignal(int port) const {
    if (portInterface()) return outputSignals_.at(port).data();
    return outputs_.data();
}

// Entries of the resolved widths that were never set.
constexpr int32_t kUnresolved = -1;

// Only notes the width; the record changes when allocateStorage runs. Gaps are filled as unset:
// resolving port 2 first with width 5 gives -1, -1, 5.
void HostRecord::resolveInputWidth(int port, int32_t width) {
    if (resolvedIn_.size() <= static_cast<std::size_t>(port)) resolvedIn_.resize(port + 1, kUnresolved);
    resolvedIn_[port] = width;
}

void HostRecord::resolveOutputWidth(int port, int32_t width) {
    if (resolvedOut_.size() <= static_cast<std::size_t>(port)) resolvedOut_.resize(port + 1, kUnresolved);
    resolvedOut_[port] = width;
}

// The declared width comes first, then the resolved one, then the fallback. A declared 0 stays 0;
// a declared -1 with a resolved 3 gives 3.
int32_t HostRecord::widthOf(int32_t declared, const std::vector<int32_t> &resolved, int port,
                            int32_t otherwise) const {
    if (declared >= 0) return declared;
    const bool set = static_cast<std::size_t>(port) < resolved.size() && resolved[port] != kUnresolved;
    return set ? resolved[port] : otherwise;
}

void HostRecord::allocateStorage() {
    BlockRecord *S = rec();
    std::size_t callWidth = 0;
    const std::size_t inputs = portInterface() ? inputPorts_.size() : 0;
    const std::size_t outputs = portInterface() ? outputPorts_.size() : 0;
    if (portInterface()) {
        for (std::size_t i = 0; i < inputs; ++i) {
            InputPortInfo &in = rec()->inputPorts[i];
            // Inputs are settled before outputs, because an open output may fall back on the width
            // of input port 0.
            in.width.value = widthOf(in.width.value, resolvedIn_, static_cast<int>(i), 1);
        }
        // A dynamic output not resolved otherwise takes the width of input port 0.
        const int32_t inputWidth = inputs == 0 ? 1 : rec()->inputPorts[0].width.value;
        for (std::size_t i = 0; i < outputs; ++i) {
            OutputPortInfo &out = rec()->outputPorts[i];
            // With input port 0 of width 3, an open output becomes 3; with no inputs it becomes 1.
            out.width.value = widthOf(out.width.value, resolvedOut_, static_cast<int>(i), inputWidth);
        }
    }

    // One block: each input's signal pointers and the parameter handles, then the port
    // records, so that the pointers and the words a step reads of the first records
    // (the width, the signal) share lines.
    std::size_t pointers = paramPtrs_.size();
    // Each input element needs one pointer, on top of one per parameter: 2 parameters and inputs
    // of widths 3 and 1 make 6.
    for (std::size_t i = 0; i < inputs; ++i) pointers += count(rec()->inputPorts[i].width.value);
    const std::size_t portBytes = inputs * sizeof(InputPortInfo) + outputs * sizeof(OutputPortInfo);
    const std::size_t bytes = pointers * sizeof(void *) + portBytes;
    // aligned_alloc wants a size that is a multiple of the alignment. With a 64-byte line, 100
    // bytes would become 128.
    const std::size_t rounded = (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
    std::unique_ptr<void, FreeBlock> block(bytes ? std::aligned_alloc(kCacheLine, rounded) : nullptr);
    if (bytes && !block) throw std::bad_alloc();
    auto *ptrs = static_cast<const void **>(block.get());
    auto *inPorts = reinterpret_cast<InputPortInfo *>(ptrs + pointers);
    auto *outPorts = reinterpret_cast<OutputPortInfo *>(inPorts + inputs);
    // The source is the registration vector the first time and the old block on a repeat call. The
    // widths settled above were written to the source, so they come along.
    if (inputs) S->inputPorts = static_cast<InputPortInfo *>(std::memcpy(inPorts, S->inputPorts, inputs * sizeof(InputPortInfo)));
    if (outputs)
        S->outputPorts = static_cast<OutputPortInfo *>(std::memcpy(outPorts, S->outputPorts, outputs * sizeof(OutputPortInfo)));

    if (portInterface()) {
        inputSignals_.assign(inputs, {});
        for (std::size_t i = 0; i < inputs; ++i) {
            InputPortInfo &in = S->inputPorts[i];
            inputSignals_[i].assign(count(in.width.value), 0.0);
            auto *signalPtrs = reinterpret_cast<const double **>(ptrs);
            // Each pointer starts at the host's own zero, so an unconnected input reads 0.0. A
            // repeat call thereby undoes earlier connectInput calls.
            for (std::size_t e = 0; e < inputSignals_[i].size(); ++e) signalPtrs[e] = &inputSignals_[i][e];
            in.signalPtrs = inputSignals_[i].empty() ? nullptr : signalPtrs;
            // After the last port, ptrs stands just past the signal pointers, where the parameter
            // handles are copied below.
            ptrs += inputSignals_[i].size();
        }
        outputSignals_.assign(outputs, {});
        for (std::size_t i = 0; i < outputs; ++i) {
            OutputPortInfo &out = S->outputPorts[i];
            outputSignals_[i].assign(count(out.width.value), 0.0);
            out.signal = outputSignals_[i].empty() ? nullptr : outputSignals_[i].data();
        }
        // Only output port 0 carries call targets, one per element.
        if (outputs) callWidth = count(S->outputPorts[0].width.value);
    } else {
        inputs_.assign(count(S->sizes.numInputs.value), 0.0);
        outputs_.assign(count(S->sizes.numOutputs.value), 0.0);
        // One vector holds continuous and discrete states together, while derivatives_ covers the
        // continuous ones only.
        states_.assign(count(S->sizes.numContStates.value) + count(S->sizes.numDiscStates.value), 0.0);
        derivatives_.assign(count(S->sizes.numContStates.value), 0.0);
        S->inputs = inputs_.empty() ? nullptr : inputs_.data();
        S->outputs = outputs_.empty() ? nullptr : outputs_.data();
        S->states = states_.empty() ? nullptr : states_.data();
        S->derivatives = derivatives_.empty() ? nullptr : derivatives_.data();
        vectorSources_.assign(inputs_.size(), nullptr);
        callWidth = outputs_.size();
    }
    if (!paramPtrs_.empty())
        S->params = static_cast<const hxArray **>(std::memcpy(ptrs, paramPtrs_.data(), paramPtrs_.size() * sizeof(void *)));
    // The old block is freed here and not earlier, since on a repeat call the port records were
    // copied out of it.
    portBlock_ = std::move(block);
    std::size_t nst = count(S->sizes.numSampleTimes.value);
    sampleTimes_.assign(nst, 0.0);
    offsetTimes_.assign(nst, 0.0);
    S->sampleTimes = nst ? sampleTimes_.data() : nullptr;
    S->offsetTimes = nst ? offsetTimes_.data() : nullptr;
    // buildCallTables takes its length from callFlags_, so the flags must be sized first.
    callFlags_.assign(callWidth, 0);
    buildCallTables();
    allocateWork();
}

// Every value restarts at zero or null and the addresses may change. Pointers the block kept in
// pwork_ are dropped without being freed.
void HostRecord::allocateWork() {
    BlockRecord *S = rec();
    iwork_.assign(count(S->sizes.numIWork.value), 0);
    pwork_.assign(count(S->sizes.numPWork.value), nullptr);
    S->iwork = iwork_.empty() ? nullptr : iwork_.data();
    S->pwork = pwork_.empty() ? nullptr : pwork_.data();
}

void HostRecord::buildCallTables() {
    BlockRecord *S = rec();
    std::size_t n = callFlags_.size();
    arg1_.assign(n, nullptr);
    arg2_.assign(n, 0);
    arg2Ptrs_.assign(n, nullptr);
    targetFns_.assign(n, nullptr);
    // Only the addresses matter: each element gets its own char, so the second arguments all
    // differ.
    for (std::size_t i = 0; i < n; ++i) arg2Ptrs_[i] = &arg2_[i];
    for (auto &[element, fn] : targets_) {
        // A target beyond the current width stays in targets_ and is installed by a later rebuild,
        // so connect may come before allocateStorage.
        if (element >= n) continue;
        // Map nodes do not move when others are added, so this address stays good.
        arg1_[element] = &fn;
        targetFns_[element] = trampoline;
    }
    S->callOutputFlags = n ? callFlags_.data() : nullptr;
    S->callTargetArg1 = n ? arg1_.data() : nullptr;
    S->callTargetArg2 = n ? arg2Ptrs_.data() : nullptr;
    S->callTargets = n ? targetFns_.data() : nullptr;
}

// Connecting an element again replaces its target. The rebuild refreshes the table pointers in the
// record.
void HostRecord::connect(std::size_t element, std::function<void(int32_t tid)> target) {
    targets_[element] = std::move(target);
    buildCallTables();
}

// Unpacks the std::function whose address buildCallTables stored as the first argument. The second
// argument is not used.
void HostRecord::trampoline(void *arg1, void *, int32_t tid) {
    (*static_cast<std::function<void(int32_t)> *>(arg1))(tid);
}

}  // namespace hostsim
