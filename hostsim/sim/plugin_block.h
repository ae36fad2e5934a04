// A plug-in block: its record on the simulator's side (hostsim::HostRecord) and the
// flag calls of set-up and run, made through the plug-in's plxFunction as a
// simulator makes them.
#pragma once

#include "hostsim/runtime/host_record.h"
#include "hostsim/sim/block.h"

namespace hostsim::sim {

class PluginBlock final : public Block {
public:
    PluginBlock(const model::Block &modelBlock, Plugin &plugin);

    // The set-up call: a command-line call with a reference to the block's record,
    // then the checks of what it declared. The failure text, or empty.
    std::string setUp();

    HostRecord &record() { return host_; }
    Plugin &plugin() { return plugin_; }

    int inputCount() const override { return host_.inputPortCount(); }
    int outputCount() const override { return host_.outputPortCount(); }
    int32_t inputWidth(int port) const override { return host_.inputWidth(port); }
    int32_t outputWidth(int port) const override { return host_.outputWidth(port); }
    bool feedthrough(int port) const override { return host_.inputFeedthrough(port); }
    std::string setInputWidth(int port, int32_t width) override;
    std::string setOutputWidth(int port, int32_t width) override;
    int32_t proposeOutputWidth(int port, bool partial) const override;

    std::string prepare() override;
    void stepMemory(std::vector<const void *> &lines) const override;
    SampleTime sampleTime() const override;
    bool isCallOutput(std::size_t element) const override;
    void connectCall(std::size_t element, void (*target)(void *, int32_t), void *context) override;

    const double *output(int port) const override { return host_.outputSignal(port); }
    void connectInput(int port, std::size_t element, const double *source) override {
        host_.connectInput(port, element, source);
    }

    std::string start() override;
    bool outputs(RunContext &run, int32_t) override { return stepCall(run, outputsArgs_); }
    bool hasUpdate() const override;
    bool update(RunContext &run, int32_t) override { return stepCall(run, updateArgs_); }
    std::string end() override;
    double *tunableValue(int position, const std::string &field, std::size_t element) override;
    std::string recheck() override;

    // A host call with the flag on a clear error status; the failure text, or empty.
    std::string flagCall(double flag);

private:
    // The step's calls: their argument arrays are made once, so that a step allocates
    // and builds nothing. The error status is clear when a step's call comes: any
    // message before it ended the run.
    bool stepCall(RunContext &run, const hxArray **prhs) {
        if (!portInterface_) host_.gatherInputs();
        const bool returned = plugin_.hostCall(plhs_, prhs, callError_);
        if (returned && !run.failed && !host_.rootError()) [[likely]]
            return true;
        return stepFailed(run, returned);
    }
    [[gnu::noinline]] bool stepFailed(RunContext &run, bool returned);

    Plugin &plugin_;
    bool portInterface_ = false;  // the record's, read once its version is stamped
    hxArray *plhs_[2] = {};       // slot 1: the record's address
    const hxArray *outputsArgs_[4] = {}, *updateArgs_[4] = {};
    std::string callError_;       // a failed step call's text, kept so a step makes no string
    HostRecord host_;
};

}  // namespace hostsim::sim
