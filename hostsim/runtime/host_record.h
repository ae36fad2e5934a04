// A block record as the simulator keeps it: parameters with their flags, port
// registration that allocates the port arrays, signal storage, work vectors sized
// from the declared counts, sample times, call-output tables, and an extension in
// which the code-generation writer operations go (none until a writer installs them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/record.h"
#include "hostsim/runtime/runtime.h"

namespace hostsim {

// The record sits in its host storage so that the words a step reads most share
// cache lines: the root record and its error status (words 3 and 4), and the port and
// parameter arrays (words 47 to 51) in the line that starts at word 47. What a step
// reads through those arrays (the port records, the input signal pointers, the
// parameter handles) lies in one block of its own, made with the signal storage.
class alignas(kCacheLine) HostRecord {
public:
    HostRecord(std::string sfunctionName, std::vector<ArrayPtr> params);
    HostRecord(const HostRecord &) = delete;
    HostRecord &operator=(const HostRecord &) = delete;

    BlockRecord *record() { return rec(); }
    const BlockRecord *record() const { return rec(); }
    RecordExtension &extension() { return ext_; }
    const hxArray *param(std::size_t i) const { return params_[i].get(); }
    // The memory a host call of a step reads (addresses in the record's busiest lines,
    // the port records, pointers, signals, parameters and work vectors, and after the
    // start what the work vectors point to), for a caller that fetches it ahead.
    void stepMemory(std::vector<const void *> &lines) const;
    std::vector<int32_t> &paramFlags() { return paramFlags_; }

    // The set-up call: a command-line call with a reference to this record. With
    // allocate, the storage is made from the declared sizes after a successful call.
    CallResult setup(Plugin &p, bool allocate = true);
    // A host call with the flag (flag is passed as a double, as the simulator does).
    CallResult flag(Plugin &p, double flag);
    // The same with the flag array made beforehand: a call that allocates nothing, for
    // a simulation's steps.
    CallResult hostCall(Plugin &p, const hxArray *flag);
    // What went wrong in a call, as one entry of a report (without the line breaks
    // it ends with): the plxErrMsgTxt text, else the error status the block left;
    // empty only when the call succeeded.
    std::string failureOf(const CallResult &r) const;
    const char *error() const { return rec()->errorStatus; }
    // The error status a call leaves: that of the record's root record.
    const char *rootError() const {
        const BlockRecord *S = rec();
        return (S->rootRecord ? S->rootRecord : S)->errorStatus;
    }
    void clearError() { rec()->errorStatus = nullptr; }

    // Signal, work and sample-time storage from the declared sizes; widths of -1 take
    // the width set with resolveInputWidth / resolveOutputWidth, or else 1 for an
    // input and, for an output, the width of input port 0 (the simulator carries a
    // block's input width over to its dynamic outputs).
    void allocateStorage();
    void allocateWork();  // work vectors again, after mdlSetWorkWidths
    void resolveInputWidth(int port, int32_t width);
    void resolveOutputWidth(int port, int32_t width);

    // The ports as a simulator wires them: the port interface's registered ports; the
    // vector interface's input and output vectors, each one port (port 0) unless its
    // width is 0. A width of -1 is still to be resolved.
    bool portInterface() const { return rec()->sizes.version.value == PLX_VERSION_PORT; }
    int inputPortCount() const;
    int outputPortCount() const;
    int32_t inputWidth(int port) const;
    int32_t outputWidth(int port) const;
    bool inputFeedthrough(int port) const;
    // Settles a dynamic width from the connected signal: through the block's own
    // callback where its record has one (flags 115 and 116; 109 and 110 on the vector
    // interface, whose result is the width), else the host sets it. Returns the
    // failure text of the call, empty when the width is set.
    std::string setInputWidth(Plugin &p, int port, int32_t width);
    std::string setOutputWidth(Plugin &p, int port, int32_t width);

    // After allocateStorage: element i of an input port reads the double at source (a
    // signal of another block). The vector interface copies its sources into its
    // input vector with gatherInputs, before each call that reads it.
    void connectInput(int port, std::size_t element, const double *source);
    void gatherInputs();
    const double *outputSignal(int port) const;

    // Port interface signals.
    std::vector<double> &input(int port) { return inputSignals_.at(port); }
    std::vector<double> &output(int port) { return outputSignals_.at(port); }
    // Vector interface signals.
    std::vector<double> &inputs() { return inputs_; }
    std::vector<double> &outputs() { return outputs_; }
    std::vector<double> &states() { return states_; }

    std::vector<int32_t> &iwork() { return iwork_; }
    std::vector<void *> &pwork() { return pwork_; }

    // Connects element i of output port 0 to a call target, called with the task id.
    // The host passes a distinct second argument per element (callTargetArg2).
    void connect(std::size_t element, std::function<void(int32_t tid)> target);
    void *callTargetArg2(std::size_t element) { return &arg2_.at(element); }
    std::vector<int32_t> &callOutputFlags() { return callFlags_; }
    const std::vector<int32_t> &callOutputFlags() const { return callFlags_; }

private:
    std::string setWidth(Plugin &p, bool input, int port, int32_t width);
    static int32_t registerInputs(void *ctx, int32_t count);
    static int32_t registerOutputs(void *ctx, int32_t count);
    static void trampoline(void *arg1, void *arg2, int32_t tid);
    int32_t widthOf(int32_t declared, const std::vector<int32_t> &resolved, int port, int32_t otherwise) const;

    InputPortInfo &inputPort(int port) const;
    OutputPortInfo &outputPort(int port) const;

    static constexpr std::size_t kRecordOffset =
        (kCacheLine - offsetof(BlockRecord, inputPorts) % kCacheLine) % kCacheLine;
    // The record is found from the object's own address: a step reads no pointer to it.
    BlockRecord *rec() const {
        return std::launder(reinterpret_cast<BlockRecord *>(const_cast<unsigned char *>(recordSpace_) + kRecordOffset));
    }
    alignas(kCacheLine) unsigned char recordSpace_[kRecordOffset + sizeof(BlockRecord)];
    struct FreeBlock {
        void operator()(void *p) const noexcept { std::free(p); }
    };
    // The port records, the input signal pointers and the parameter handles, once
    // storage is made (until then the port records are those of the registration).
    std::unique_ptr<void, FreeBlock> portBlock_;
    std::string name_;
    RecordExtension ext_{};
    std::vector<ArrayPtr> params_;
    std::vector<const hxArray *> paramPtrs_;
    std::vector<int32_t> paramFlags_;
    std::vector<InputPortInfo> inputPorts_;
    std::vector<OutputPortInfo> outputPorts_;
    std::vector<int32_t> resolvedIn_, resolvedOut_;
    std::vector<std::vector<double>> inputSignals_, outputSignals_;
    std::vector<double> inputs_, outputs_, states_, derivatives_;
    std::vector<const double *> vectorSources_;  // per element of inputs_; null = not connected
    std::vector<int32_t> iwork_;
    std::vector<void *> pwork_;
    std::vector<double> sampleTimes_, offsetTimes_;
    void buildCallTables();
    std::vector<int32_t> callFlags_;
    std::map<std::size_t, std::function<void(int32_t)>> targets_;
    std::vector<void *> arg1_;
    std::vector<char> arg2_;
    std::vector<void *> arg2Ptrs_;
    std::vector<PlxCallTarget> targetFns_;
};

}  // namespace hostsim
