// What each built-in host block computes. Sources run at every step unless their
// "sample" field says otherwise (a constant only at the first); the others inherit
// the sample time of what drives them. Inside a called subsystem every block runs
// when the subsystem is called.
#include "hostsim/sim/builtin_blocks.h"

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <span>
#include <vector>

#include "hostsim/model/kinds.h"
#include "hostsim/runtime/array.h"

namespace hostsim::sim {

namespace {

using model::Kind;

// Compared exactly by nothing here; these values go out through sampleTime() as the block's
// period, so a "sample" field holding 0 or -1 asks for the same thing as the matching default.
constexpr double kEveryStep = 0;  // a period of 0: at every step of the run
constexpr double kInherited = -1;
constexpr double kOnce = std::numeric_limits<double>::infinity();
// Source switching times compare with this margin, so that a switch at a step's
// time takes effect at that step despite rounding of k * step.
constexpr double kTimeMargin = 1e-9;

// The period of a block whose "sample" field says nothing.
double defaultPeriod(const model::KindInfo &info, bool called) {
    // Tested first, so that inside a called subsystem even a constant or a delay follows the call
    // and not its own default.
    if (called) return kInherited;
    if (info.kind == Kind::constant) return kOnce;
    // A delay has an input, yet it does not inherit that input's period: without a "sample" field
    // it is hit at every step.
    if (info.source || info.kind == Kind::delay) return kEveryStep;
    return kInherited;
}

// A number field with one value per signal element, or one for all. It reads the
// block's own copy of the field, where a tuned value is written.
class Elementwise {
public:
    Elementwise() = default;
    explicit Elementwise(const std::vector<double> &values) : values_(values.data()), size_(values.size()) {}
    double operator[](std::size_t i) const { return size_ == 1 ? values_[0] : values_[i]; }
    std::size_t size() const { return size_; }

private:
    // The field's vector is never resized: its values stay where they are.
    const double *values_ = nullptr;
    std::size_t size_ = 0;
};

// Whether a field of this type is a number the block computes with (a tunable value).
bool numeric(model::FieldType t) { return t == model::FieldType::numbers || t == model::FieldType::number; }

class BuiltinBlock : public Block {
    // Port 0's signals come first in the object, beside its table of calls: what a
    // step of most blocks reads lies in its first line.
    const double *const *u0_ = nullptr;
    double *y0_ = nullptr;
    std::size_t y0Width_ = 0;

public:
    BuiltinBlock(const model::Block &modelBlock, int inputs, int outputs)
        : Block(modelBlock), inWidth_(inputs, -1), outWidth_(outputs, -1), in_(inputs), out_(outputs) {
        const model::KindInfo &info = *model::findKind(modelBlock.kind);
        for (const model::Field &f : info.fields)
            if (numeric(f.type)) numbers_.emplace(f.name, model::numbersOf(modelBlock, f.name));
        sample_.period = defaultPeriod(info, !modelBlock.subsystem.empty());
        if (auto it = modelBlock.fields.find("sample"); it != modelBlock.fields.end()) {
            sample_.period = it->second.numbers[0];
            sample_.offset = it->second.count() > 1 ? it->second.numbers[1] : 0;
        }
    }

    int inputCount() const override { return static_cast<int>(inWidth_.size()); }
    int outputCount() const override { return static_cast<int>(outWidth_.size()); }
    int32_t inputWidth(int port) const override { return inWidth_.at(port); }
    int32_t outputWidth(int port) const override { return outWidth_.at(port); }
    bool feedthrough(int) const override { return true; }
    std::string setInputWidth(int port, int32_t width) override {
        inWidth_.at(port) = width;
        return {};
    }
    std::string setOutputWidth(int port, int32_t width) override {
        outWidth_.at(port) = width;
        return {};
    }
    int32_t proposeOutputWidth(int, bool) const override { return -1; }

    std::string prepare() override {
        for (std::size_t p = 0; p < in_.size(); ++p) in_[p].assign(static_cast<std::size_t>(inWidth_[p]), &zero_);
        for (std::size_t p = 0; p < out_.size(); ++p) out_[p].assign(static_cast<std::size_t>(outWidth_[p]), 0.0);
        u0_ = in_.empty() ? nullptr : in_[0].data();
        y0_ = out_.empty() ? nullptr : out_[0].data();
        y0Width_ = out_.empty() ? 0 : out_[0].size();
        return {};
    }
    void stepMemory(std::vector<const void *> &lines) const override {
        const auto *object = reinterpret_cast<const unsigned char *>(this);
        for (std::size_t at = 0; at < objectBytes_; at += kCacheLine) lines.push_back(object + at);
        for (const auto &port : in_)
            if (!port.empty()) lines.push_back(port.data());
        for (const auto &port : out_)
            if (!port.empty()) lines.push_back(port.data());
        for (const auto &[name, values] : numbers_)
            if (!values.empty()) lines.push_back(values.data());
    }
    // The size of the block's whole object, for stepMemory (set by makeBlock).
    std::size_t objectBytes_ = sizeof(BuiltinBlock);
    SampleTime sampleTime() const override { return sample_; }
    const double *output(int port) const override { return out_.at(port).data(); }
    void connectInput(int port, std::size_t element, const double *source) override {
        in_.at(port).at(element) = source;
    }
    std::string start() override { return {}; }
    std::string end() override { return {}; }
    double *tunableValue(int position, const std::string &field, std::size_t element) override {
        auto it = numbers_.find(field);
        if (position != 0 || it == numbers_.end() || element >= it->second.size()) return nullptr;
        return &it->second[element];
    }
    std::string recheck() override { return check(); }

protected:
    // The block's checks of its field values, at set-up and after a change.
    virtual std::string check() const { return {}; }
    // The block's copy of a numeric field (the model's values, or the kind's default).
    const std::vector<double> &numbers(const char *field) const { return numbers_.at(field); }
    double number(const char *field) const { return numbers_.at(field)[0]; }

    double u(int port, std::size_t i) const { return port == 0 ? *u0_[i] : *in_[port][i]; }
    std::span<double> y(int port = 0) { return port == 0 ? std::span<double>(y0_, y0Width_) : std::span<double>(out_[port]); }
    // Input width for the output of a block that keeps the width of its inputs: the
    // widest, once all are known (partial: of those known).
    int32_t widestInput(bool partial) const {
        int32_t widest = -1;
        for (int32_t w : inWidth_) {
            if (w < 0 && !partial) return -1;
            widest = std::max(widest, w);
        }
        return widest;
    }
    // The inputs' widths added up, once all are known.
    int32_t totalInputWidth() const {
        int32_t total = 0;
        for (int32_t w : inWidth_) {
            if (w < 0) return -1;
            total += w;
        }
        return total;
    }
    // Every input's elements side by side, input 0 first: totalInputWidth() values.
    void gatherInputs(double *out) const {
        for (const std::vector<const double *> &port : in_)
            for (const double *source : port) *out++ = *source;
    }
    // An element-wise field of a block with one input: one value, or one per element.
    std::string fitsInput(const char *name, const Elementwise &field) const {
        if (field.size() == 1 || static_cast<int32_t>(field.size()) == inWidth_[0]) return {};
        return "field \"" + std::string(name) + "\" has " + std::to_string(field.size()) +
               " elements for an input of width " + std::to_string(inWidth_[0]);
    }

    std::vector<int32_t> inWidth_, outWidth_;

private:
    std::vector<std::vector<const double *>> in_;  // one source per element
    std::vector<std::vector<double>> out_;
    std::map<std::string, std::vector<double>> numbers_;  // numeric fields by name; never resized
    SampleTime sample_;
    double zero_ = 0;
};

// A source whose element-wise fields set its width.
class SourceBlock : public BuiltinBlock {
public:
    SourceBlock(const model::Block &modelBlock, std::vector<const char *> fields, std::string &failure)
        : BuiltinBlock(modelBlock, 0, 1) {
        std::size_t width = 1;
        const char *widest = nullptr;
        for (const char *f : fields) {
            Elementwise values(numbers(f));
            values_.push_back(values);
            if (values.size() == 1) continue;
            if (width != 1 && values.size() != width)
                failure = "fields \"" + std::string(widest) + "\" (" + std::to_string(width) + " elements) and \"" +
                          f + "\" (" + std::to_string(values.size()) + " elements) differ in length";
            width = values.size();
            widest = f;
        }
        outWidth_[0] = static_cast<int32_t>(width);
    }

protected:
    // k is the position in the list of names given to the constructor, so the numbers used in
    // outputs() must change together with that list.
    const Elementwise &field(std::size_t k) const { return values_[k]; }

private:
    std::vector<Elementwise> values_;
};

class Constant : public SourceBlock {
public:
    Constant(const model::Block &modelBlock, std::string &failure) : SourceBlock(modelBlock, {"value"}, failure) {}
    bool outputs(RunContext &, int32_t) override {
        for (std::size_t i = 0; i < y().size(); ++i) y()[i] = field(0)[i];
        return true;
    }
    // A constant runs at the first step only: a tuned value goes to its output at
    // once, as if it ran at the step the change holds from.
    std::string recheck() override {
        RunContext unused;
        outputs(unused, 0);
        return {};
    }
};

// bias + amplitude * sin(2 pi frequency t + phase), frequency in Hz, phase in radians.
class Sine : public SourceBlock {
public:
    Sine(const model::Block &modelBlock, std::string &failure)
        : SourceBlock(modelBlock, {"amplitude", "frequency", "phase", "bias"}, failure) {}
    bool outputs(RunContext &run, int32_t) override {
        // The fields are 0 amplitude, 1 frequency, 2 phase and 3 bias. With amplitude 2, frequency
        // 1, phase 0 and bias 1, the output at 0.25 s is 1 + 2 * sin(pi / 2) = 3.
        for (std::size_t i = 0; i < y().size(); ++i)
            y()[i] = field(3)[i] + field(0)[i] * std::sin(2 * std::numbers::pi * field(1)[i] * run.time + field(2)[i]);
        return true;
    }
};

// "initial" before "time", "final" from then on.
class Step : public SourceBlock {
public:
    Step(const model::Block &modelBlock, std::string &failure)
        : SourceBlock(modelBlock, {"initial", "final"}, failure), time_(numbers("time")) {}
    bool outputs(RunContext &run, int32_t) override {
        bool after = run.time + kTimeMargin >= time_[0];
        for (std::size_t i = 0; i < y().size(); ++i) y()[i] = field(after ? 1 : 0)[i];
        return true;
    }

private:
    const std::vector<double> &time_;
};

// "initial" until "start", then rising by "slope" per second.
class Ramp : public SourceBlock {
public:
    Ramp(const model::Block &modelBlock, std::string &failure)
        : SourceBlock(modelBlock, {"slope", "initial"}, failure), start_(numbers("start")) {}
    bool outputs(RunContext &run, int32_t) override {
        const double start = start_[0];
        double since = run.time + kTimeMargin >= start ? run.time - start : 0;
        for (std::size_t i = 0; i < y().size(); ++i) y()[i] = field(1)[i] + field(0)[i] * std::max(since, 0.0);
        return true;
    }

private:
    const std::vector<double> &start_;
};

// "amplitude" for the first "duty" fraction of each "period", 0 for the rest; the
// first period begins at "delay".
class Pulse : public SourceBlock {
public:
    Pulse(const model::Block &modelBlock, std::string &failure)
        : SourceBlock(modelBlock, {"amplitude"}, failure), period_(numbers("period")), duty_(numbers("duty")),
          delay_(numbers("delay")) {
        if (failure.empty()) failure = check();
    }
    std::string check() const override {
        if (!(period_[0] > 0)) return "field \"period\" must be a positive number of seconds";
        if (!(duty_[0] >= 0 && duty_[0] <= 1)) return "field \"duty\" must be a fraction of the period, from 0 to 1";
        return {};
    }
    bool outputs(RunContext &run, int32_t) override {
        double cycles = (run.time - delay_[0] + kTimeMargin) / period_[0];
        bool high = cycles >= 0 && cycles - std::floor(cycles) < duty_[0];
        for (std::size_t i = 0; i < y().size(); ++i) y()[i] = high ? field(0)[i] : 0.0;
        return true;
    }

private:
    const std::vector<double> &period_, &duty_, &delay_;
};

class Gain : public BuiltinBlock {
public:
    explicit Gain(const model::Block &modelBlock)
        : BuiltinBlock(modelBlock, 1, 1), gain_(numbers("gain")) {}
    int32_t proposeOutputWidth(int, bool) const override { return inWidth_[0]; }
    std::string checkWidths() const override { return fitsInput("gain", gain_); }
    bool outputs(RunContext &, int32_t) override {
        for (std::size_t i = 0; i < y().size(); ++i) y()[i] = gain_[i] * u(0, i);
        return true;
    }

private:
    Elementwise gain_;
};

// The inputs added or subtracted by their signs; an input of width 1 goes into every
// element.
class Sum : public BuiltinBlock {
public:
    Sum(const model::Block &modelBlock, const std::string &signs)
        : BuiltinBlock(modelBlock, static_cast<int>(signs.size()), 1) {
        // One input per character, in order; anything other than '-' counts as plus.
        for (char c : signs) signs_.push_back(c == '-' ? -1.0 : 1.0);
    }
    int32_t proposeOutputWidth(int, bool partial) const override { return widestInput(partial); }
    std::string checkWidths() const override {
        // Inputs of widths 1 and 3 fit an output of 3. Widths 2 and 3 do not, and input 0 is named
        // in the message.
        for (std::size_t p = 0; p < inWidth_.size(); ++p)
            if (inWidth_[p] != 1 && inWidth_[p] != outWidth_[0])
                return "input " + std::to_string(p) + " has width " + std::to_string(inWidth_[p]) + " and the output " +
                       std::to_string(outWidth_[0]) + " (inputs have one width, or width 1 to go to every element)";
        return {};
    }
    bool outputs(RunContext &, int32_t) override {
        // With signs "+-", an input {5} and an input {1, 2}, the output is {4, 3}: the single
        // element is read again for each output element.
        for (std::size_t i = 0; i < y().size(); ++i) {
            double total = 0;
            for (std::size_t p = 0; p < signs_.size(); ++p)
                total += signs_[p] * u(static_cast<int>(p), inWidth_[p] == 1 ? 0 : i);
            y()[i] = total;
        }
        return true;
    }

private:
    std::vector<double> signs_;
};

// The inputs side by side in one signal, input 0 first.
class Mux : public BuiltinBlock {
public:
    Mux(const model::Block &modelBlock, int inputs) : BuiltinBlock(modelBlock, inputs, 1) {}
    // Asking for a partial answer changes nothing here, since the total needs every input: widths
    // 2, 1 and 3 give 6, and one unknown width gives -1.
    int32_t proposeOutputWidth(int, bool) const override { return totalInputWidth(); }
    bool outputs(RunContext &, int32_t) override {
        gatherInputs(y().data());
        return true;
    }
};

// The input of the previous sample hit; "initial" before the first.
class UnitDelay : public BuiltinBlock {
public:
    explicit UnitDelay(const model::Block &modelBlock)
        : BuiltinBlock(modelBlock, 1, 1), initial_(numbers("initial")) {
        if (initial_.size() > 1) outWidth_[0] = static_cast<int32_t>(initial_.size());
    }
    bool feedthrough(int) const override { return false; }
    int32_t proposeOutputWidth(int, bool) const override { return inWidth_[0]; }
    // An "initial" of several elements has set the output's width.
    std::string checkWidths() const override { return fitsInput("initial", initial_); }
    std::string start() override {
        state_.resize(y().size());
        for (std::size_t i = 0; i < state_.size(); ++i) state_[i] = initial_[i];
        return {};
    }
    bool outputs(RunContext &, int32_t) override {
        for (std::size_t i = 0; i < y().size(); ++i) y()[i] = state_[i];
        return true;
    }
    bool hasUpdate() const override { return true; }
    bool update(RunContext &, int32_t) override {
        for (std::size_t i = 0; i < state_.size(); ++i) state_[i] = u(0, i);
        return true;
    }

private:
    Elementwise initial_;
    std::vector<double> state_;
};

class Logger : public BuiltinBlock {
public:
    Logger(const model::Block &modelBlock, int inputs, Recorder &recorder)
        : BuiltinBlock(modelBlock, inputs, 0), recorder_(recorder), index_(recorder.loggers.size()) {
        LoggerInfo info;
        info.name = modelBlock.name;
        info.called = !modelBlock.subsystem.empty();
        recorder.loggers.push_back(info);
    }
    std::size_t index() const { return index_; }
    std::string prepare() override {
        row_.assign(static_cast<std::size_t>(totalInputWidth()), 0.0);
        return BuiltinBlock::prepare();
    }
    bool outputs(RunContext &run, int32_t) override {
        if (!recorder_.active()) return true;
        gatherInputs(row_.data());
        recorder_.record(index_, run.time, row_.data());
        return true;
    }

private:
    Recorder &recorder_;
    std::size_t index_;
    std::vector<double> row_;
};

template <class T, class... Args>
std::unique_ptr<Block> makeBlock(Args &&...args) {
    auto block = std::make_unique<T>(std::forward<Args>(args)...);
    block->objectBytes_ = sizeof(T);
    return block;
}

}  // namespace

std::unique_ptr<Block> makeBuiltin(const model::Block &modelBlock, int connectedInputs, Recorder &recorder,
                                   std::string &failure) {
    std::unique_ptr<Block> b;
    switch (model::findKind(modelBlock.kind)->kind) {
    case Kind::constant: b = makeBlock<Constant>(modelBlock, failure); break;
    case Kind::sine: b = makeBlock<Sine>(modelBlock, failure); break;
    case Kind::step: b = makeBlock<Step>(modelBlock, failure); break;
    case Kind::ramp: b = makeBlock<Ramp>(modelBlock, failure); break;
    case Kind::pulse: b = makeBlock<Pulse>(modelBlock, failure); break;
    case Kind::gain: b = makeBlock<Gain>(modelBlock); break;
    case Kind::sum: {
        auto it = modelBlock.fields.find("signs");
        b = makeBlock<Sum>(modelBlock, it == modelBlock.fields.end() ? "++" : it->second.text);
        break;
    }
    case Kind::mux: b = makeBlock<Mux>(modelBlock, connectedInputs); break;
    case Kind::delay: b = makeBlock<UnitDelay>(modelBlock); break;
    case Kind::logger: {
        // An input for each line, label and unit: one without a line is then reported.
        int inputs = connectedInputs;
        for (const char *perInput : {"labels", "units"})
            if (auto it = modelBlock.fields.find(perInput); it != modelBlock.fields.end())
                inputs = std::max(inputs, static_cast<int>(it->second.texts.size()));
        b = makeBlock<Logger>(modelBlock, inputs, recorder);
        break;
    }
    }
    if (!failure.empty()) return nullptr;
    return b;
}

// The Logger type is visible only in this source, so callers holding a plain Block ask for the
// index here.
long loggerIndex(const Block &block) {
    const auto *logger = dynamic_cast<const Logger *>(&block);
    return logger ? static_cast<long>(logger->index()) : -1;
}

}  // namespace hostsim::sim
