// A model file's JSON, field by field, into a Model; the structural checks follow in
// structure.cpp.
#include "hostsim/model/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hostsim/runtime/close_matches.h"
#include "hostsim/model/board_reader.h"
#include "hostsim/model/field_reader.h"
#include "hostsim/model/json_text.h"
#include "hostsim/model/kinds.h"
#include "hostsim/model/structure.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::model {

namespace {

using json = nlohmann::json;

// One message per line, with no newline after the last; this becomes the what() text of
// ModelError.
std::string joined(const std::vector<std::string> &messages) {
    std::string text;
    for (const std::string &m : messages) text += (text.empty() ? "" : "\n") + m;
    return text;
}

// "a:k" or "a": a block name without ':' and, after the colon, a port number.
std::optional<PortRef> parsePortRef(const std::string &text) {
    PortRef ref;
    std::size_t colon = text.find(':');
    // Without a colon, find gives npos and substr then takes the whole text as the block name.
    // With one, the split is at the first colon.
    ref.block = text.substr(0, colon);
    if (ref.block.empty()) return std::nullopt;
    if (colon == std::string::npos) return ref;
    std::string digits = text.substr(colon + 1);
    // At most six digits keeps std::stoi inside the range of an int, so it cannot throw. "a:",
    // "a:-1" and "a:b:1" are refused here, the last because "b:1" is not all digits.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    ref.port = std::stoi(digits);
    return ref;
}

// Walks the JSON from the root down and appends to one Model. A faulty entry leaves a message and
// is skipped while its neighbours are still read, so the Model can have gaps once errors is not
// empty; parseModel throws in that case before using it.
class Reader : public FieldReader {
public:
    using FieldReader::FieldReader;

    Model read(const json &root) {
        Model m;
        m.file = file_;
        if (!root.is_object()) {
            fail("the model", "must be a JSON object with the fields name, step, stop, blocks, lines, ...");
            return m;
        }
        knownFields(root, "the model",
                    {"name", "step", "stop", "board", "blocks", "lines", "calls", "subsystems"});
        // The file's name without folder and extension is the default: "examples/loopback.json"
        // gives "loopback". It also stands when "name" has the wrong type.
        m.name = std::filesystem::path(file_).stem().string();
        if (root.contains("name")) {
            std::optional<std::string> name = textField(root, "name", "the model");
            if (name) m.name = *name;
        }
        // The comparison is written as not greater than 0, so a step of 0 is refused along with
        // negative ones. On failure m.step stays 0.
        if (!root.contains("step"))
            fail("the model", "missing field \"step\" (the base step in seconds)");
        else if (!root["step"].is_number() || !(root["step"].get<double>() > 0))
            fail("the model", "field \"step\" must be a positive number of seconds");
        else
            m.step = root["step"].get<double>();
        // Unlike step, stop may be 0 and may be left out; m.stop then stays empty, which is
        // distinct from a stop at 0.
        if (root.contains("stop")) {
            if (!root["stop"].is_number() || !(root["stop"].get<double>() >= 0))
                fail("the model", "field \"stop\" must be a number of seconds, 0 or more");
            else
                m.stop = root["stop"].get<double>();
        }
        // The reader passes itself as the FieldReader, so the board's faults land in the same
        // errors list, in their place among the others.
        if (root.contains("board")) m.board = readBoard(*this, root["board"]);

        // arrayField is silent about an absent field, so the required "blocks" gets its own
        // message here. The call after it then loops over an empty list.
        if (!root.contains("blocks")) fail("the model", "missing field \"blocks\"");
        // The empty text stands for the model itself. Its blocks and lines must be read before the
        // subsystems, because subsystem() takes the range of blocks added during its own call.
        blocks(m, arrayField(root, "blocks", "the model"), "");
        lines(m, arrayField(root, "lines", "the model"), "");
        const json &calls = arrayField(root, "calls", "the model");
        for (std::size_t i = 0; i < calls.size(); ++i) call(m, calls[i], i);
        const json &subs = arrayField(root, "subsystems", "the model");
        for (std::size_t i = 0; i < subs.size(); ++i) subsystem(m, subs[i], i);
        return m;
    }

private:
    // An object of "lines" or "calls", {"from": ..., "to": ...} of the given shape: its
    // two texts, with where extended by them ("lines[2] (wave -> scope:1)").
    std::optional<std::pair<std::string, std::string>> fromTo(const json &j, std::string &where,
                                                               const char *shape) {
        if (!j.is_object()) {
            fail(where, std::string("must be an object ") + shape);
            return std::nullopt;
        }
        knownFields(j, where, {"from", "to"});
        // Both texts are read before either is tested, so an entry that lacks both gets two
        // messages.
        std::optional<std::string> from = textField(j, "from", where);
        std::optional<std::string> to = textField(j, "to", where);
        if (!from || !to) return std::nullopt;
        where += " (" + quotedText(*from, "") + " -> " + quotedText(*to, "") + ")";
        return std::pair{*from, *to};
    }

    // A dialog parameter: a number, a text, an array of numbers (a row), or an array of
    // rows of equal length (a matrix).
    std::optional<Value> parameter(const json &j) {
        // The shape follows from the JSON type: a number is 1 by 1, a flat array is one row, an
        // array of arrays is a matrix. nullopt means that the value fits none of them; the caller
        // writes the message, since it knows what the value was for.
        Value v;
        if (j.is_number()) {
            v.rows = v.columns = 1;
            v.numbers = {j.get<double>()};
            return v;
        }
        if (j.is_string()) {
            // A text counts as one row of its bytes, so "abc" is 1 by 3 and an empty text 0 by 0.
            // numbers stays empty, so count() is 0 for a text.
            v.isText = true;
            v.text = j.get<std::string>();
            v.rows = v.text.empty() ? 0 : 1;
            v.columns = v.text.size();
            return v;
        }
        if (!j.is_array()) return std::nullopt;
        // An empty array is accepted as a 0 by 0 matrix of numbers. Leaving here also makes the
        // look at j[0] below valid.
        if (j.empty()) return v;
        // The first element decides between matrix and row, and the rest must agree: [[1], 2]
        // fails in the loop over rows, [1, [2]] in the loop over numbers.
        if (j[0].is_array()) {
            v.rows = j.size();
            v.columns = j[0].size();
            std::vector<double> rowMajor;
            for (const json &row : j) {
                if (!row.is_array() || row.size() != v.columns) return std::nullopt;
                for (const json &x : row) {
                    if (!x.is_number()) return std::nullopt;
                    rowMajor.push_back(x.get<double>());
                }
            }
            // JSON lists a matrix row by row, while Value holds it column by column. For [[1, 2,
            // 3], [4, 5, 6]] the 4 (r = 1, c = 0) moves from index 3 to index 1, and numbers
            // becomes 1, 4, 2, 5, 3, 6.
            v.numbers.resize(rowMajor.size());
            for (std::size_t r = 0; r < v.rows; ++r)
                for (std::size_t c = 0; c < v.columns; ++c)
                    v.numbers[c * v.rows + r] = rowMajor[r * v.columns + c];
            return v;
        }
        for (const json &x : j) {
            if (!x.is_number()) return std::nullopt;
            v.numbers.push_back(x.get<double>());
        }
        v.rows = 1;
        v.columns = v.numbers.size();
        return v;
    }

    // A built-in block's field, by the type its kind gives it.
    std::optional<Value> field(const json &j, FieldType type) {
        // Narrows what parameter() would accept to what the field's type allows, then lets it
        // build the Value. Only an array of texts is built here, since parameter() takes no such
        // array.
        Value v;
        switch (type) {
        case FieldType::number:
            if (!j.is_number()) return std::nullopt;
            return parameter(j);
        case FieldType::numbers:
        case FieldType::sample: {
            std::optional<Value> p = parameter(j);
            // Texts, empty arrays and matrices of several rows are refused. An array holding a
            // single row, such as [[1, 2]], passes, as it gives the same Value as [1, 2].
            if (!p || p->isText || p->count() == 0 || p->rows > 1) return std::nullopt;
            // A sample time has at most two numbers, the period and the offset.
            if (type == FieldType::sample && p->count() > 2) return std::nullopt;
            return p;
        }
        case FieldType::signs:
            // The empty text needs its own test, because find_first_not_of finds nothing wrong in
            // it.
            if (!j.is_string() || j.get<std::string>().empty() ||
                j.get<std::string>().find_first_not_of("+-") != std::string::npos)
                return std::nullopt;
            return parameter(j);
        case FieldType::text:
            if (!j.is_string()) return std::nullopt;
            return parameter(j);
        case FieldType::texts:
            if (!j.is_array()) return std::nullopt;
            // An empty array passes and gives a text Value without entries.
            for (const json &x : j) {
                if (!x.is_string()) return std::nullopt;
                v.texts.push_back(x.get<std::string>());
            }
            v.isText = true;
            return v;
        }
        // Each case above returns, so only a value outside the enumeration would come here.
        return std::nullopt;
    }

    static const char *typeText(FieldType type) {
        switch (type) {
        case FieldType::numbers: return "must be a number or an array of numbers";
        case FieldType::number: return "must be a number";
        case FieldType::signs: return "must be a text of + and - signs, one per input (such as \"+-\")";
        case FieldType::texts: return "must be an array of texts";
        case FieldType::text: return "must be a text";
        case FieldType::sample: return "must be a period in seconds, or [period, offset]";
        }
        return "";
    }

    // Reads one "blocks" list, of the model or of a subsystem, onto the end of m.blocks. An entry
    // is named by its position until its name has been read and checked; after that, messages use
    // the name.
    void blocks(Model &m, const json &list, const std::string &subsystem) {
        std::string owner = subsystem.empty() ? "" : "subsystem " + quotedText(subsystem) + " ";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json &j = list[i];
            std::string where = owner + "blocks[" + std::to_string(i) + "]";
            if (!j.is_object()) {
                fail(where, "must be an object with \"name\" and \"kind\" or \"plugin\"");
                continue;
            }
            std::optional<std::string> name = textField(j, "name", where);
            if (!name) continue;
            Block b;
            b.name = *name;
            b.subsystem = subsystem;
            // A colon in a name would make the block unreachable, since parsePortRef cuts a
            // reference at its first colon: "a:1" means port 1 of block a.
            if (b.name.empty() || b.name.find(':') != std::string::npos) {
                fail(where, "the block name " + inQuotes(b.name) + " must not be empty or hold ':'");
                continue;
            }
            where = "block " + quotedText(b.name);
            // The two tests are equal when both fields are there and when neither is, so one
            // comparison catches both faults.
            if (j.contains("plugin") == j.contains("kind")) {
                fail(where, "needs either \"kind\" (a built-in block: " + kindNames() +
                                ") or \"plugin\" (a plug-in's name)");
                continue;
            }
            if (j.contains("plugin")) {
                if (!plugin(b, j, where)) continue;
            } else if (!builtin(b, j, where)) {
                continue;
            }
            // The index is the place in m.blocks, not in this list: skipped entries take no index,
            // and a subsystem's blocks count on from those read before it.
            b.index = m.blocks.size();
            m.blocks.push_back(std::move(b));
        }
    }

    // Fills in a plug-in block. False means that the block must not be added; the messages are
    // already in errors. An unknown field alone leaves a message but does not give false.
    bool plugin(Block &b, const json &j, const std::string &where) {
        std::optional<std::string> name = textField(j, "plugin", where);
        if (!name) return false;
        b.plugin = *name;
        knownFields(j, b.where(), {"name", "plugin", "parameters", "fixed"});
        const json &params = arrayField(j, "parameters", b.where());
        bool ok = true;
        for (std::size_t k = 0; k < params.size(); ++k) {
            std::optional<Value> v = parameter(params[k]);
            if (!v) {
                fail(b.where(), "parameter " + std::to_string(k + 1) +
                                    " must be a number, a text, an array of numbers, or an array of "
                                    "rows of numbers of equal length (a matrix)");
                ok = false;
                continue;
            }
            b.parameters.push_back(std::move(*v));
        }
        // "fixed" is read only when no parameter was refused. A refused one is not pushed, so the
        // later ones would move down and a position would point at the wrong parameter: with
        // parameter 1 refused, position 2 would mean the third.
        return ok && fixed(b, j);
    }

    // "fixed": the dialog positions (1 = the first) of numeric parameters that are not
    // tunable; each once.
    bool fixed(Block &b, const json &j) {
        if (!j.contains("fixed")) return true;
        const json &list = j["fixed"];
        const std::string what = "field \"fixed\" ";
        if (!list.is_array()) {
            fail(b.where(), what + "must be an array of parameter positions (1 = the first), such as [2, 7]");
            return false;
        }
        bool ok = true;
        for (const json &x : list) {
            // A number written with a fraction or exponent, such as 2.0, is stored as a float and
            // refused, even though its value is whole.
            if (!x.is_number_integer()) {
                fail(b.where(), what + "must list parameter positions as whole numbers (1 = the first), not " +
                                    quotedText(x.dump(), ""));
                ok = false;
                continue;
            }
            // Compared at full width before it becomes an int, so that a large number cannot be
            // cut down to a position that looks valid.
            const long long at = x.get<long long>();
            if (at < 1 || at > static_cast<long long>(b.parameters.size())) {
                fail(b.where(), what + "lists " + std::to_string(at) + ", but the block has " +
                                    std::to_string(b.parameters.size()) + " parameters (1 = the first)");
                ok = false;
                continue;
            }
            const int position = static_cast<int>(at);
            // b.fixed holds the positions accepted so far, so a repeat is caught at its second
            // mention.
            if (std::find(b.fixed.begin(), b.fixed.end(), position) != b.fixed.end()) {
                fail(b.where(), what + "lists " + std::to_string(position) + " twice");
                ok = false;
                continue;
            }
            // Positions count from 1 and the vector from 0. The range check above must come first,
            // or this index could lie outside the vector.
            if (b.parameters[static_cast<std::size_t>(position - 1)].isText) {
                fail(b.where(), what + "lists " + std::to_string(position) +
                                    ", a text parameter: texts are never tunable, only numeric parameters are");
                ok = false;
                continue;
            }
            b.fixed.push_back(position);
        }
        return ok;
    }

    // Fills in a built-in block, guided by the table entry of its kind. As with plugin(), false
    // means that the block is to be skipped and that its faults have been recorded.
    bool builtin(Block &b, const json &j, const std::string &where) {
        std::optional<std::string> kind = textField(j, "kind", where);
        if (!kind) return false;
        const KindInfo *info = findKind(*kind);
        if (!info) {
            // The suggestion may draw on aliases too, while the list in the message shows only the
            // canonical names.
            std::vector<std::string> known;
            for (const KindInfo &k : kinds()) {
                known.push_back(k.name);
                known.insert(known.end(), k.aliases.begin(), k.aliases.end());
            }
            fail(where, "unknown kind " + inQuotes(*kind) + " (built-in kinds: " + kindNames() + ")" +
                            didYouMean(*kind, known));
            return false;
        }
        // An alias is replaced by the canonical name, so "unit_delay" is stored as "delay". It is
        // set before the first b.where(), which shows the kind.
        b.kind = info->name;
        std::vector<std::string> known = {"name", "kind"};
        for (const Field &f : info->fields) known.push_back(f.name);
        known.push_back("fixed");
        knownFields(j, b.where(), known);
        // The result is kept rather than acted on at once, so that faults in the fields below are
        // reported in the same run. The order is free, because fixedFields checks names against
        // the kind's table and not against b.fields.
        bool fixedOk = fixedFields(b, j, *info);
        bool ok = true;
        // Goes through the kind's fields, not the object's, so an unknown field cannot get into
        // b.fields. A field left out is not stored; numbersOf supplies its default later.
        for (const Field &f : info->fields) {
            if (!j.contains(f.name)) continue;
            std::optional<Value> v = field(j[f.name], f.type);
            if (!v) {
                fail(b.where(), "field " + inQuotes(f.name) + " " + typeText(f.type));
                ok = false;
                continue;
            }
            b.fields.emplace(f.name, std::move(*v));
        }
        return ok && fixedOk;
    }

    // A built-in block's "fixed": the names of numeric fields that are not tunable; each once.
    bool fixedFields(Block &b, const json &j, const KindInfo &info) {
        // A name is valid when the kind has a numeric field of that name, whether or not the block
        // gives it, so a field left at its default can be fixed too.
        if (!j.contains("fixed")) return true;
        const json &list = j["fixed"];
        const std::string what = "field \"fixed\" ";
        // Collected for the message only. Sample times are left out although they are written as
        // numbers; for a mux the list is empty and the message says that it has none.
        std::string numeric;
        for (const Field &f : info.fields)
            if (f.type == FieldType::numbers || f.type == FieldType::number)
                numeric += (numeric.empty() ? "" : ", ") + std::string(f.name);
        if (!list.is_array()) {
            fail(b.where(), what + "must be an array of field names, such as [\"frequency\"]");
            return false;
        }
        bool ok = true;
        for (const json &x : list) {
            // An entry that is not a text gives a null pointer and so shares the message for
            // unknown names; dump() can print it whatever its type.
            const Field *f = x.is_string() ? findField(info, x.get<std::string>()) : nullptr;
            if (!f || !(f->type == FieldType::numbers || f->type == FieldType::number)) {
                fail(b.where(), what + "lists " + x.dump() + ", which is no numeric field of a " + info.name +
                                    " block (" + (numeric.empty() ? "it has none" : "those are: " + numeric) + ")");
                ok = false;
                continue;
            }
            if (std::find(b.fixedFields.begin(), b.fixedFields.end(), f->name) != b.fixedFields.end()) {
                fail(b.where(), what + "lists " + x.dump() + " twice");
                ok = false;
                continue;
            }
            b.fixedFields.push_back(f->name);
        }
        return ok;
    }

    // Reads one "lines" list onto the end of m.lines. Only the form of the two ends is checked
    // here; that the blocks exist is left to the structural checks, as a line may be read before
    // the block it names.
    void lines(Model &m, const json &list, const std::string &subsystem) {
        std::string owner = subsystem.empty() ? "" : "subsystem " + quotedText(subsystem) + " ";
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string where = owner + "lines[" + std::to_string(i) + "]";
            // fromTo adds the two ends to where, so the messages below and the stored Line carry
            // the longer form.
            auto ends = fromTo(list[i], where, "{\"from\": \"block:port\", \"to\": \"block:port\"}");
            if (!ends) continue;
            // Both ends are parsed before either is tested, so that two bad ports give two
            // messages.
            std::optional<PortRef> a = portRef(ends->first, where), b = portRef(ends->second, where);
            if (!a || !b) continue;
            m.lines.push_back({*a, *b, where});
        }
    }

    std::optional<PortRef> portRef(const std::string &text, const std::string &where) {
        std::optional<PortRef> ref = parsePortRef(text);
        if (!ref) fail(where, inQuotes(text) + " is not a port: write \"block\" or \"block:k\" (k = 0, 1, ...)");
        return ref;
    }

    void call(Model &m, const json &j, std::size_t i) {
        std::string where = "calls[" + std::to_string(i) + "]";
        auto ends = fromTo(j, where, "{\"from\": \"block:element\", \"to\": \"subsystem\"}");
        if (!ends) return;
        // Only "from" is split into block and element; "to" is a subsystem's name and is kept
        // whole.
        std::optional<PortRef> ref = portRef(ends->first, where);
        if (ref) m.calls.push_back({*ref, ends->second, where});
    }

    void subsystem(Model &m, const json &j, std::size_t i) {
        std::string where = "subsystems[" + std::to_string(i) + "]";
        if (!j.is_object()) {
            fail(where, "must be an object with \"name\", \"blocks\" and \"lines\"");
            return;
        }
        std::optional<std::string> name = textField(j, "name", where);
        if (!name) return;
        where = "subsystem " + quotedText(*name);
        // "subsystems" and "calls" are not among the known fields here, so nesting one subsystem
        // in another is reported as an unknown field.
        knownFields(j, where, {"name", "blocks", "lines"});
        Subsystem s;
        s.name = *name;
        // blocks() appends to m.blocks, so what lies from here to the new end belongs to this
        // subsystem. With 5 blocks already read and 2 added, s.blocks becomes {5, 6}; skipped
        // entries leave no hole.
        std::size_t first = m.blocks.size();
        blocks(m, arrayField(j, "blocks", where), *name);
        for (std::size_t b = first; b < m.blocks.size(); ++b) s.blocks.push_back(b);
        lines(m, arrayField(j, "lines", where), *name);
        m.subsystems.push_back(std::move(s));
    }

};

}  // namespace

// The base class is initialised before messages_, so joined() reads the list before it is moved
// from.
ModelError::ModelError(std::vector<std::string> messages)
    : std::runtime_error(joined(messages)), messages_(std::move(messages)) {}

// Three stages, each throwing its own faults: the JSON text, the fields, then the structure. The
// structure is checked only when no field failed, because a block skipped for a bad field is
// absent from m and the lines to it would be reported as well.
Model parseModel(const std::string &text, const std::string &file) {
    const json root = parseJsonText(text, file);
    Reader reader(file);
    Model m = reader.read(root);
    if (!reader.errors.empty()) throw ModelError(reader.errors);
    std::vector<std::string> problems = checkStructure(m);
    if (!problems.empty()) throw ModelError(problems);
    return m;
}

Model readModel(const std::string &path) {
    // The error code overload does not throw: a path that cannot be examined counts as no folder
    // and goes on to the open below, which reports the failure.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ModelError({quotedText(path, "") + ": is a folder, not a model file (a model is a JSON file such as examples/loopback.json)"});
    // Binary mode keeps the bytes as they are in the file, so that the parser's byte offsets lead
    // to the right line and column.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ModelError({quotedText(path, "") + ": cannot read the model: " + std::strerror(errno)});
    std::ostringstream text;
    // An empty file gives an empty text, which the JSON parser then reports as a syntax error.
    text << in.rdbuf();
    if (in.bad()) throw ModelError({quotedText(path, "") + ": cannot read the model: " + std::strerror(errno)});
    return parseModel(text.str(), path);
}

}  // namespace hostsim::model
