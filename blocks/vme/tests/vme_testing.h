// Test helpers for the VME blocks: dialog parameters written as a short list,
// simulator records set up through the real plug-ins, and the size column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/dispatch.h"
#include "hostsim/runtime/host_record.h"
#include "hostsim/runtime/runtime.h"
#include "tests/support/recording_writer.h"

namespace vmetest {

// One dialog parameter: a number, a text, a row of numbers or an empty array.
struct P {
    enum class Kind { Number, Text, Row } kind;
    double number = 0;
    std::string text;
    std::vector<double> row;

    P(double v) : kind(Kind::Number), number(v) {}
    P(int v) : P(static_cast<double>(v)) {}
    P(const char *t) : kind(Kind::Text), text(t) {}
    P(std::string t) : kind(Kind::Text), text(std::move(t)) {}
    static P Row(std::vector<double> values) {
        P p(0);
        p.kind = Kind::Row;
        p.row = std::move(values);
        return p;
    }
    static P Empty() { return Row({}); }

    hostsim::ArrayPtr make() const {
        switch (kind) {
        case Kind::Number: return hostsim::makeScalar(number);
        case Kind::Text: return hostsim::makeText(text);
        case Kind::Row:
            return row.empty() ? hostsim::makeEmpty() : hostsim::makeRow(row);
        }
        return hostsim::makeEmpty();
    }
};
using Params = std::vector<P>;

inline std::vector<hostsim::ArrayPtr> arrays(const Params &params) {
    std::vector<hostsim::ArrayPtr> out;
    for (const P &p : params) out.push_back(p.make());
    return out;
}

// Readable form of a parameter list for failure messages.
inline std::string describe(const Params &params) {
    std::string s = "[";
    for (const P &p : params) {
        if (s.size() > 1) s += ", ";
        switch (p.kind) {
        case P::Kind::Number: s += hostsim::formatNumber(p.number); break;
        case P::Kind::Text: s += "'" + p.text + "'"; break;
        case P::Kind::Row:
            s += "[";
            for (std::size_t i = 0; i < p.row.size(); ++i) {
                if (i) s += ' ';
                s += hostsim::formatNumber(p.row[i]);
            }
            s += "]";
            break;
        }
    }
    return s + "]";
}

inline hostsim::Loader &loader() {
    static hostsim::Loader l({VA_BIN_DIR});
    return l;
}
inline hostsim::Plugin &plugin(const std::string &name) { return loader().load(name); }

// A value the simulator left in a field, to show that a block does not touch it.
inline constexpr int32_t kUntouched = 77;
// Puts kUntouched into every size field the blocks may set.
inline void markSizes(BlockRecord *S) {
    auto &z = S->sizes;
    for (PlxInt32Word *f : {&z.numContStates, &z.numDiscStates, &z.numOutputs, &z.numInputs,
                            &z.directFeedthrough, &z.numSampleTimes, &z.numSFcnParams,
                            &z.numIWork, &z.numRWork, &z.numPWork, &z.sizeField20, &z.sizeField22})
        f->value = kUntouched;
    z.options.value = kUntouched;
}

struct SetupOptions {
    bool allocate = true;  // storage from the declared sizes after a successful set-up
    bool markSizes = false;  // kUntouched in the size fields before the set-up
};

// A simulator record of the block, set up with a command-line call that references it.
struct Block {
    hostsim::Plugin &p;
    std::unique_ptr<hostsim::RecordingHostRecord> h;
    hostsim::CallResult setup;

    Block(const std::string &name, const Params &params, SetupOptions o = {})
        : p(plugin(name)), h(std::make_unique<hostsim::RecordingHostRecord>(name, arrays(params))) {
        if (o.markSizes) vmetest::markSizes(h->record());
        setup = h->setup(p, o.allocate);
    }
    BlockRecord *S() { return h->record(); }
    // A host call; returns the error status it left (empty when none).
    std::string flag(double f) {
        hostsim::CallResult r = h->flag(p, f);
        EXPECT_TRUE(r.ok) << r.error;
        return h->error() ? h->error() : "";
    }
    std::vector<double> sizes() const;
};

// A command-line call without a record reference (FLAG 0 and the parameters), as a
// user makes it; the framework then builds a record of its own.
inline hostsim::CallResult commandLine(const std::string &name, const Params &params) {
    hostsim::ArrayPtr none = hostsim::makeEmpty(), flag = hostsim::makeScalar(0);
    std::vector<hostsim::ArrayPtr> args = arrays(params);
    std::vector<const hxArray *> prhs{none.get(), none.get(), none.get(), flag.get()};
    for (const hostsim::ArrayPtr &a : args) prhs.push_back(a.get());
    return plugin(name).call(1, prhs);
}

inline std::vector<double> sizeColumn(const hostsim::CallResult &r) {
    const double *pr = hxGetPr(r.outputs.at(0).get());
    return std::vector<double>(pr, pr + PLX_NUM_SIZE_FIELDS);
}

// Size field indices of the size column.
enum SizeIndex {
    kNumContStates = 0,
    kNumDiscStates = 1,
    kNumOutputs = 2,
    kNumInputs = 3,
    kDirectFeedthrough = 5,
    kNumSampleTimes = 6,
    kNumSFcnParams = 7,
    kNumIWork = 8,
    kNumRWork = 9,
    kNumPWork = 10,
    kVersion = 19,
    kSizeField20 = 20,
    kSizeField22 = 22,
    kOptions = 23,
};

inline std::vector<double> Block::sizes() const { return sizeColumn(setup); }

}  // namespace vmetest
