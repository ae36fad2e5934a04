// A block as the model runner drives it, a plug-in block or a built-in one alike:
// its ports and their widths (settled during set-up), its signals, and the calls of
// a run. A failing step call leaves its message in the run's context and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::sim {

// The state a run shares with its blocks: the time of the step in progress, and the
// first failure (the block that failed and its message).
struct RunContext {
    double time = 0;
    bool failed = false;
    std::string failedBlock;  // how messages name it: "block 'dac' (pbvo)"
    std::string message;

    void fail(const std::string &block, const std::string &what) {
        if (failed) return;
        failed = true;
        failedBlock = block;
        message = what;
    }
};

// A declared sample time; period -1 is inherited, +Inf never runs after the first step.
struct SampleTime {
    double period = -1;
    double offset = 0;
};

class Block {
public:
    explicit Block(const model::Block &modelBlock) : modelBlock_(modelBlock) {}
    virtual ~Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    const model::Block &modelBlock() const { return modelBlock_; }
    const std::string &name() const { return modelBlock_.name; }
    std::string where() const { return modelBlock_.where(); }

    // Ports. A width of -1 is still to be resolved.
    virtual int inputCount() const = 0;
    virtual int outputCount() const = 0;
    virtual int32_t inputWidth(int port) const = 0;
    virtual int32_t outputWidth(int port) const = 0;
    virtual bool feedthrough(int port) const = 0;
    // Width resolution: settle a dynamic port to the given width; the failure text, or
    // empty. proposeOutputWidth is the width a dynamic output takes from the block's
    // inputs once they are known (-1: not yet); with partial, from those known so far
    // (asked only when nothing else settles, as in a loop through a delay).
    virtual std::string setInputWidth(int port, int32_t width) = 0;
    virtual std::string setOutputWidth(int port, int32_t width) = 0;
    virtual int32_t proposeOutputWidth(int port, bool partial) const = 0;
    // After the widths: checks among the block's own ports (empty when they agree).
    virtual std::string checkWidths() const { return {}; }

    // Storage, work widths and sample time: 111 where declared, 101, work vectors.
    // The failure text, or empty.
    virtual std::string prepare() = 0;
    virtual SampleTime sampleTime() const = 0;
    // Elements of output port 0 that are call outputs (flagged by the block).
    virtual bool isCallOutput(std::size_t) const { return false; }
    virtual void connectCall(std::size_t element, void (*target)(void *, int32_t), void *context) {
        (void)element, (void)target, (void)context;
    }

    // The memory a step of the block reads first (addresses in its busiest cache
    // lines), for a runner that fetches it a few blocks ahead; after prepare.
    virtual void stepMemory(std::vector<const void *> &lines) const { (void)lines; }

    virtual const double *output(int port) const = 0;
    virtual void connectInput(int port, std::size_t element, const double *source) = 0;

    // A run: the start and end calls give their failure text (empty: done); a step's
    // calls leave it in the run's context.
    virtual std::string start() = 0;
    virtual bool outputs(RunContext &run, int32_t tid) = 0;
    virtual bool hasUpdate() const { return false; }
    virtual bool update(RunContext &, int32_t) { return true; }
    virtual std::string end() = 0;

    // Tuning. The value of element `element` of a tunable parameter: a plug-in's dialog
    // parameter at `position` (1 = the first; `field` empty), or a built-in's numeric
    // field by name (`position` 0). Null when the block has no such value. A value
    // written there is what the block's next call reads.
    virtual double *tunableValue(int position, const std::string &field, std::size_t element) = 0;
    // After its values changed: the block's own check of them (flag 112 where a plug-in
    // has mdlCheckParameters); its refusal, or empty when it accepts them.
    virtual std::string recheck() = 0;

private:
    const model::Block &modelBlock_;
};

}  // namespace hostsim::sim
