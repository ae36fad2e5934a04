// The built-in host blocks and their fields.
#include "hostsim/model/kinds.h"

#include <limits>

namespace hostsim::model {

const std::vector<KindInfo> &kinds() {
    using T = FieldType;
    // Built on the first call and kept until the program ends, so the pointers that findKind and
    // findField return into it stay valid. A row gives the kind, its name, its aliases, its fields
    // with type and fallback, and whether it is a source. The fallback is used only through
    // numbersOf, so the 0 beside a text field is a filler.
    static const std::vector<KindInfo> table = {
        {Kind::constant, "constant", {}, {{"value", T::numbers, 1}}, true},
        {Kind::sine, "sine", {},
         {{"amplitude", T::numbers, 1}, {"frequency", T::numbers, 1}, {"phase", T::numbers, 0},
          {"bias", T::numbers, 0}, {"sample", T::sample, 0}},
         true},
        {Kind::step, "step", {},
         {{"time", T::number, 1}, {"initial", T::numbers, 0}, {"final", T::numbers, 1},
          {"sample", T::sample, 0}},
         true},
        {Kind::ramp, "ramp", {},
         {{"slope", T::numbers, 1}, {"start", T::number, 0}, {"initial", T::numbers, 0},
          {"sample", T::sample, 0}},
         true},
        {Kind::pulse, "pulse", {},
         {{"amplitude", T::numbers, 1}, {"period", T::number, 1}, {"duty", T::number, 0.5},
          {"delay", T::number, 0}, {"sample", T::sample, 0}},
         true},
        {Kind::gain, "gain", {}, {{"gain", T::numbers, 1}}, false},
        {Kind::sum, "sum", {}, {{"signs", T::signs, 0}}, false},
        {Kind::mux, "mux", {}, {}, false},
        {Kind::delay, "delay", {"unit delay", "unit_delay", "unitdelay"},
         {{"initial", T::numbers, 0}, {"sample", T::sample, 0}}, false},
        {Kind::logger, "logger", {}, {{"labels", T::texts, 0}, {"units", T::texts, 0}, {"unit", T::text, 0}}, false},
    };
    return table;
}

// The match is exact, case included, and an alias leads to the same entry as the canonical name:
// "unit_delay" finds delay.
const KindInfo *findKind(std::string_view name) {
    for (const KindInfo &k : kinds()) {
        if (name == k.name) return &k;
        for (const char *alias : k.aliases)
            if (name == alias) return &k;
    }
    return nullptr;
}

const Field *findField(const KindInfo &kind, std::string_view name) {
    for (const Field &f : kind.fields)
        if (name == f.name) return &f;
    return nullptr;
}

std::string kindNames() {
    std::string names;
    for (const KindInfo &k : kinds()) names += (names.empty() ? "" : ", ") + std::string(k.name);
    return names;
}

// A field the block gives wins; otherwise the kind table's fallback comes back as a list of one,
// so a pulse without "duty" yields {0.5}. A plug-in block has an empty kind, which finds no entry
// and yields NaN, as does a field name the kind lacks.
std::vector<double> numbersOf(const Block &b, const char *field) {
    if (auto it = b.fields.find(field); it != b.fields.end()) return it->second.numbers;
    const KindInfo *k = findKind(b.kind);
    const Field *f = k ? findField(*k, field) : nullptr;
    return {f ? f->fallback : std::numeric_limits<double>::quiet_NaN()};
}

// at(0) throws std::out_of_range on an empty list, which a text field would give. Numeric fields
// hold at least one number, since the reader refuses an empty array for them.
double numberOf(const Block &b, const char *field) { return numbersOf(b, field).at(0); }

}  // namespace hostsim::model
