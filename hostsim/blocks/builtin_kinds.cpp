// What each built-in kind does and what its fields mean. The fields themselves, their
// types and their defaults come from the kind table, so that the two cannot disagree;
// a field the table has and this file does not describe shows without a meaning,
// which the blocks tests refuse.
#include "hostsim/blocks/builtin_kinds.h"

#include <map>
#include <string>

#include "hostsim/runtime/array.h"
#include "hostsim/model/kinds.h"

namespace hostsim::blocks {

namespace {

// Joins the prose held here with the model's kind table to make one BlockInfo per built-in kind.
// builtinKinds() walks the table once, and describe() looks up each kind, then each of its fields,
// by name in kindTexts(). The table gives names, aliases, types and defaults; the texts give
// meanings and units, and may replace the way a default is shown. A name that the texts lack
// leaves its strings empty and raises no error.
struct FieldText {
    const char *meaning;
    const char *unit;
    const char *fallback;  // the default where the kind table's number does not say it; null: that number
};

struct KindText {
    const char *summary;
    const char *inputs;
    const char *outputs;
    // Keyed by the field's name in the kind table. A key that matches no field there is never
    // looked up, so a misspelt one shows up as a field without a meaning.
    std::map<std::string, FieldText> fields;
};

// Copied into the entry of each kind below that lists a sample field, so the wording is the same
// in all of them. Its third text is shown in place of the table's number.
const FieldText kSample = {"the block's own sample time: a period, or [period, offset]", "s",
                           "0, every step"};

// Built at the first call and kept until the program ends. In each field entry the three texts are
// meaning, unit and default, and a null default leaves the table's number in view. The outer key
// must equal the kind's main name, since aliases are not looked up here.
const std::map<std::string, KindText> &kindTexts() {
    static const std::map<std::string, KindText> texts = {
        {"constant", {"a constant source", "none", "value; computed at the first step", {{"value", {"the output", "", nullptr}}}}},
        {"sine",
         {"a sine wave source", "none", "bias + amplitude·sin(2π·frequency·t + phase)",
          {{"amplitude", {"the peak value", "", nullptr}},
           {"frequency", {"the frequency", "Hz", nullptr}},
           {"phase", {"the phase at t = 0", "rad", nullptr}},
           {"bias", {"the value added to the wave", "", nullptr}},
           {"sample", kSample}}}},
        {"step",
         {"a step source", "none", "initial before time, final from then on",
          {{"time", {"when the output steps", "s", nullptr}},
           {"initial", {"the output before time", "", nullptr}},
           {"final", {"the output from time on", "", nullptr}},
           {"sample", kSample}}}},
        {"ramp",
         {"a ramp source", "none", "initial, rising by slope per second from start",
          {{"slope", {"the rise per second", "1/s", nullptr}},
           {"start", {"when the rise begins", "s", nullptr}},
           {"initial", {"the output before start", "", nullptr}},
           {"sample", kSample}}}},
        {"pulse",
         {"a pulse train source", "none", "amplitude for the first duty of each period from delay, else 0",
          {{"amplitude", {"the output while high", "", nullptr}},
           {"period", {"the length of one period", "s", nullptr}},
           {"duty", {"the fraction of the period it is high", "", nullptr}},
           {"delay", {"when the first period begins", "s", nullptr}},
           {"sample", kSample}}}},
        {"gain", {"multiplies its input", "1", "gain · input", {{"gain", {"the factor", "", nullptr}}}}},
        {"sum",
         {"adds and subtracts its inputs", "one per sign", "the signed sum; an input of width 1 goes into every element",
          {{"signs", {"one + or - per input", "", "\"++\""}}}}},
        {"mux", {"puts its inputs side by side", "as many as lines lead to it", "the inputs side by side, input 0 first", {}}},
        {"delay",
         {"a unit delay", "1", "the input of the previous sample hit",
          {{"initial", {"the output at the first sample hit", "", nullptr}}, {"sample", kSample}}}},
        {"logger",
         {"records its inputs for the CSV log and the plot", "as many as lines, labels or units",
          "logged (CSV and plot)",
          {{"labels", {"one per input: the names of its columns and legend entries", "",
                       "the source's name, such as wave or adc:1"}},
           {"units", {"one per input: the unit of each signal, in its column's header, legend entry and "
                      "axis", "", "the logger's unit"}},
           {"unit", {"the unit of the inputs without one in units", "", "none"}}}}},
    };
    return texts;
}

std::string allowedText(model::FieldType type) {
    using T = model::FieldType;
    // Without a default label a compiler can warn when FieldType gains a value that has no text
    // here; the empty return below then covers it at run time.
    switch (type) {
    case T::numbers: return "a number, or an array with one number per signal element";
    case T::number: return "one number";
    case T::signs: return "a text of + and - signs";
    case T::texts: return "an array of texts";
    case T::text: return "a text";
    case T::sample: return "a period in seconds, or [period, offset]";
    }
    return {};
}

BlockInfo describe(const model::KindInfo &kind) {
    BlockInfo info;
    info.name = kind.name;
    info.builtin = true;
    for (const char *alias : kind.aliases) info.aliases.push_back(alias);
    // May be the end iterator, so both uses below test it before reading through it.
    const auto text = kindTexts().find(kind.name);
    if (text != kindTexts().end()) {
        info.summary = text->second.summary;
        info.inputs = text->second.inputs;
        info.outputs = text->second.outputs;
    }
    for (const model::Field &field : kind.fields) {
        ParameterInfo p;
        p.name = field.name;
        p.allowed = allowedText(field.type);
        // The number stands unless the text below replaces it: the sine's frequency shows as 1,
        // while its sample shows as "0, every step".
        p.fallback = formatNumber(field.fallback);
        // Values can change while the block runs; what sets ports or timing cannot.
        p.tunable = field.type == model::FieldType::numbers || field.type == model::FieldType::number;
        // Narrower than tunable: a field of type number can change too, but holds one value for
        // the whole signal.
        p.perElement = field.type == model::FieldType::numbers;
        if (text != kindTexts().end()) {
            if (auto f = text->second.fields.find(field.name); f != text->second.fields.end()) {
                p.meaning = f->second.meaning;
                p.unit = f->second.unit;
                // Needed where the default is no number, such as the signs of a sum, which show as
                // "++".
                if (f->second.fallback) p.fallback = f->second.fallback;
            }
        }
        info.parameters.push_back(std::move(p));
    }
    return info;
}

}  // namespace

const std::vector<BlockInfo> &builtinKinds() {
    // Filled on first use and never changed afterwards, so the element pointers that
    // Catalog::kind() hands out stay valid until the program ends.
    static const std::vector<BlockInfo> all = [] {
        std::vector<BlockInfo> list;
        for (const model::KindInfo &k : model::kinds()) list.push_back(describe(k));
        return list;
    }();
    return all;
}

}  // namespace hostsim::blocks
