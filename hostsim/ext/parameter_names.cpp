// Looking a parameter name up, and the close matches of a name that is not there.
#include "hostsim/ext/parameter_names.h"

#include <algorithm>
#include <charconv>

#include "hostsim/runtime/user_text.h"
#include "hostsim/model/kinds.h"

namespace hostsim::ext {

namespace {

// Explains why a name is not in the tunable vector by narrowing down where it goes wrong. An exact
// match returns its index at once; any other name is split into block, key and element, and the
// block is looked up in the model. A built-in block then goes to the field reasons, a plug-in
// block through position, text, "fixed" and emptiness in turn. Names that do not split, or whose
// block or key makes no sense, get close matches by edit distance instead. Nothing is kept between
// calls.
constexpr std::size_t kMostMatches = 5;
// Two swapped letters count as two edits, so a limit of 2 still lets "dca.3[0]" find "dac.3[0]".
constexpr std::size_t kMostEdits = 2;

// Edits (insert, delete, replace one character) that turn a into b.
std::size_t editDistance(const std::string &a, const std::string &b) {
    // One row of the distance table is enough: after round i, row[j] is the distance from the
    // first i characters of a to the first j of b. At the start i is 0, so j inserts are needed.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the overwrite, because the old row[j] is the diagonal neighbour of the
            // next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The whole text must be used up: "3x" fails, and so do "+3" and a number too large for T. With a
// signed T, "-1" passes, so the caller checks the range.
template <typename T>
bool wholeNumber(const std::string &text, T &out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

struct Parts {
    std::string block;
    std::string key;  // a dialog position, or a built-in block's field
    std::size_t element = 0;
};

// "block.position[element]" or "block.field[element]"; a block's name may itself
// hold dots.
std::optional<Parts> split(const std::string &name) {
    // Searching from the end lets a block's name hold dots: "a.b.3[0]" gives block "a.b", key "3",
    // element 0. An empty name has no '[' and is turned away before back() is called.
    const std::size_t open = name.rfind('[');
    const std::size_t dot = name.rfind('.', open);
    if (open == std::string::npos || dot == std::string::npos || name.back() != ']') return std::nullopt;
    Parts p;
    p.block = name.substr(0, dot);
    p.key = name.substr(dot + 1, open - dot - 1);
    if (p.key.empty() || !wholeNumber(name.substr(open + 1, name.size() - open - 2), p.element)) return std::nullopt;
    return p;
}

// Why a built-in block's field is not in the vector.
std::string builtinProblem(const model::Block &b, const std::string &field) {
    const model::KindInfo &kind = *model::findKind(b.kind);
    const model::Field *f = model::findField(kind, field);
    if (!f || !(f->type == model::FieldType::numbers || f->type == model::FieldType::number)) {
        std::string numeric;
        for (const model::Field &g : kind.fields)
            if (g.type == model::FieldType::numbers || g.type == model::FieldType::number)
                numeric += (numeric.empty() ? "" : ", ") + std::string(g.name);
        return b.where() + " has no numeric field \"" + field + "\" (" +
               (numeric.empty() ? "it has none" : "its tunable fields: " + numeric) + ")";
    }
    const std::string what = "field \"" + field + "\" of " + b.where();
    // The exact name was already looked up without success, so for a numeric field it remains to
    // tell whether "fixed" keeps it out or which elements it has.
    if (!tuning::isTunableField(b, field)) return what + " is not tunable: the block's \"fixed\" lists it";
    const std::size_t count = model::numbersOf(b, f->name).size();
    return what + " has " + std::to_string(count) + (count == 1 ? " element: " : " elements: ") +
           tuning::parameterName(b.name, field, 0) +
           (count == 1 ? "" : " to " + tuning::parameterName(b.name, field, count - 1));
}

std::string unknown(const tuning::ParameterVector &v, const std::string &name) {
    std::string text = "the model has no tunable parameter of that name";
    const std::vector<std::string> near = closeMatches(v, name);
    if (near.empty()) return text + " (veltrane ext MODEL --list shows them all)";
    text += "; close matches:";
    for (const std::string &n : near) text += " " + quotedText(n, "");
    return text;
}

}  // namespace

std::vector<std::string> closeMatches(const tuning::ParameterVector &v, const std::string &name) {
    std::vector<std::pair<std::size_t, std::size_t>> near;  // edits, vector index
    for (std::size_t k = 0; k < v.size(); ++k) {
        // Names that differ in length by more than kMostEdits are that many edits apart at least.
        const std::size_t gap = std::max(name.size(), v[k].name.size()) - std::min(name.size(), v[k].name.size());
        // A name that begins an entry counts as 0 edits, so "adc.3" finds "adc.3[0]" although
        // three characters are missing. A gap above the limit already rules the entry out and
        // saves the table.
        const std::size_t edits = v[k].name.starts_with(name) ? 0
                                  : gap > kMostEdits          ? gap
                                                              : editDistance(name, v[k].name);
        if (edits <= kMostEdits) near.emplace_back(edits, k);
    }
    // Pairs compare by edits, then by index, so ties keep the vector's order: "dca.3[0]" is two
    // edits from both dac.3[0] and adc.3[0], and the former stands first.
    std::stable_sort(near.begin(), near.end());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < near.size() && i < kMostMatches; ++i) names.push_back(v[near[i].second].name);
    return names;
}

Lookup lookUp(const model::Model &m, const tuning::ParameterVector &v, const std::string &name) {
    if (std::optional<std::size_t> k = tuning::findParameter(v, name)) return {k, {}};
    const std::optional<Parts> parts = split(name);
    const model::Block *b = parts ? m.findBlock(parts->block) : nullptr;
    if (!b) return {std::nullopt, unknown(v, name)};
    if (!b->isPlugin()) return {std::nullopt, builtinProblem(*b, parts->key)};
    int position = 0;
    // A key that is no whole number cannot be a plug-in's position, so the close matches serve
    // better than a range message.
    if (!wholeNumber(parts->key, position)) return {std::nullopt, unknown(v, name)};
    const int n = static_cast<int>(b->parameters.size());
    const std::string parameter = "parameter " + std::to_string(position) + " of " + b->where();
    if (position < 1 || position > n)
        return {std::nullopt, b->where() + " has " + std::to_string(n) + " parameters (1 = the first)"};
    // Positions count from 1, so position 3 reads parameters[2]; the range check above must come
    // first.
    const model::Value &value = b->parameters[static_cast<std::size_t>(position - 1)];
    if (value.isText) return {std::nullopt, parameter + " is a text; texts are not tunable"};
    if (!tuning::isTunable(*b, position))
        return {std::nullopt, parameter + " is not tunable: the block's \"fixed\" lists it"};
    const std::size_t count = value.count();
    // Must precede the lines below, where count - 1 would wrap around for an empty value. With two
    // elements, "dac.2[7]" is answered with the range dac.2[0] to dac.2[1].
    if (count == 0) return {std::nullopt, parameter + " is empty"};
    return {std::nullopt, parameter + " has " + std::to_string(count) + (count == 1 ? " element: " : " elements: ") +
                              quotedText(tuning::parameterName(b->name, position, 0), "") +
                              (count == 1 ? "" : " to " + quotedText(tuning::parameterName(b->name, position, count - 1), ""))};
}

}  // namespace hostsim::ext
