// The tunable parameter vector of a model.
#include "hostsim/tuning/parameters.h"

#include <algorithm>

#include "hostsim/model/kinds.h"

namespace hostsim::tuning {

// The range test comes first because position is 1-based and indexes the vector as position - 1.
// Position 0, or 4 on a block with 3 parameters, is answered with false and never reaches the
// access.
bool isTunable(const model::Block &b, int position) {
    if (position < 1 || static_cast<std::size_t>(position) > b.parameters.size()) return false;
    if (b.parameters[static_cast<std::size_t>(position - 1)].isText) return false;
    return std::find(b.fixed.begin(), b.fixed.end(), position) == b.fixed.end();
}

// A plug-in block, an unknown kind, an unknown field and a non-numeric field all end in a null or
// type test and give false, so callers may ask about any name.
bool isTunableField(const model::Block &b, const std::string &field) {
    const model::KindInfo *kind = b.isPlugin() ? nullptr : model::findKind(b.kind);
    const model::Field *f = kind ? model::findField(*kind, field) : nullptr;
    if (!f || !(f->type == model::FieldType::numbers || f->type == model::FieldType::number)) return false;
    return std::find(b.fixedFields.begin(), b.fixedFields.end(), field) == b.fixedFields.end();
}

std::string parameterName(const std::string &block, const std::string &field, std::size_t element) {
    return block + "." + field + "[" + std::to_string(element) + "]";
}

std::string parameterName(const std::string &block, int position, std::size_t element) {
    return block + "." + std::to_string(position) + "[" + std::to_string(element) + "]";
}

// Element order is a contract: the vector index is the download index, so reordering these loops
// renumbers parameters.
ParameterVector parameterVector(const model::Model &m) {
    ParameterVector v;
    for (const model::Block &b : m.blocks) {
        if (!b.isPlugin()) {
            // The kind must be known to findKind, as its result is dereferenced here.
            for (const model::Field &f : model::findKind(b.kind)->fields) {
                if (!isTunableField(b, f.name)) continue;
                const std::vector<double> numbers = model::numbersOf(b, f.name);
                for (std::size_t e = 0; e < numbers.size(); ++e)
                    v.push_back({parameterName(b.name, f.name, e), b.index, 0, f.name, e, numbers[e]});
            }
            continue;
        }
        // An empty numeric parameter passes isTunable but adds no entry, as its inner loop runs
        // zero times.
        for (std::size_t p = 0; p < b.parameters.size(); ++p) {
            const int position = static_cast<int>(p + 1);
            if (!isTunable(b, position)) continue;
            const std::vector<double> &numbers = b.parameters[p].numbers;
            for (std::size_t e = 0; e < numbers.size(); ++e)
                v.push_back({parameterName(b.name, position, e), b.index, position, {}, e, numbers[e]});
        }
    }
    return v;
}

// A linear scan for the exact full name, so "irq.3" does not find "irq.3[1]".
std::optional<std::size_t> findParameter(const ParameterVector &v, const std::string &name) {
    for (std::size_t k = 0; k < v.size(); ++k)
        if (v[k].name == name) return k;
    return std::nullopt;
}

}  // namespace hostsim::tuning
