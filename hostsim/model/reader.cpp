// A model file's JSON, field by field, into a Model; the structural checks follow in
// structure.cpp.
#include "hostsim/model/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "hostsim/model/kinds.h"
#include "hostsim/model/structure.h"

namespace hostsim::model {

namespace {

using json = nlohmann::json;

std::string joined(const std::vector<std::string> &messages) {
    std::string text;
    for (const std::string &m : messages) text += (text.empty() ? "" : "\n") + m;
    return text;
}

std::string inQuotes(const std::string &s) { return "\"" + s + "\""; }

// "a:k" or "a": a block name without ':' and, after the colon, a port number.
std::optional<PortRef> parsePortRef(const std::string &text) {
    PortRef ref;
    std::size_t colon = text.find(':');
    ref.block = text.substr(0, colon);
    if (ref.block.empty()) return std::nullopt;
    if (colon == std::string::npos) return ref;
    std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    ref.port = std::stoi(digits);
    return ref;
}

class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    Model read(const json &root) {
        Model m;
        m.file = file_;
        if (!root.is_object()) {
            fail("the model", "must be a JSON object with the fields name, step, stop, blocks, lines, ...");
            return m;
        }
        knownFields(root, "the model",
                    {"name", "step", "stop", "board", "blocks", "lines", "calls", "subsystems"});
        m.name = std::filesystem::path(file_).stem().string();
        if (root.contains("name")) {
            std::optional<std::string> name = textField(root, "name", "the model");
            if (name) m.name = *name;
        }
        if (!root.contains("step"))
            fail("the model", "missing field \"step\" (the base step in seconds)");
        else if (!root["step"].is_number() || !(root["step"].get<double>() > 0))
            fail("the model", "field \"step\" must be a positive number of seconds");
        else
            m.step = root["step"].get<double>();
        if (root.contains("stop")) {
            if (!root["stop"].is_number() || !(root["stop"].get<double>() >= 0))
                fail("the model", "field \"stop\" must be a number of seconds, 0 or more");
            else
                m.stop = root["stop"].get<double>();
        }
        if (root.contains("board")) m.board = board(root["board"]);

        if (!root.contains("blocks")) fail("the model", "missing field \"blocks\"");
        blocks(m, arrayField(root, "blocks", "the model"), "");
        lines(m, arrayField(root, "lines", "the model"), "");
        const json &calls = arrayField(root, "calls", "the model");
        for (std::size_t i = 0; i < calls.size(); ++i) call(m, calls[i], i);
        const json &subs = arrayField(root, "subsystems", "the model");
        for (std::size_t i = 0; i < subs.size(); ++i) subsystem(m, subs[i], i);
        return m;
    }

    std::vector<std::string> errors;

private:
    void fail(const std::string &where, const std::string &what) {
        errors.push_back(file_ + ": " + where + ": " + what);
    }

    void knownFields(const json &obj, const std::string &where, const std::vector<std::string> &known) {
        for (const auto &[key, value] : obj.items()) {
            bool found = false;
            for (const std::string &k : known) found = found || k == key;
            if (found) continue;
            std::string list;
            for (const std::string &k : known) list += (list.empty() ? "" : ", ") + k;
            fail(where, "unknown field " + inQuotes(key) + " (known fields: " + list + ")");
        }
    }

    // An array field, or an empty array when it is absent or of another type.
    const json &arrayField(const json &obj, const char *name, const std::string &where) {
        static const json empty = json::array();
        if (!obj.contains(name)) return empty;
        if (!obj[name].is_array()) {
            fail(where, "field " + inQuotes(name) + " must be an array");
            return empty;
        }
        return obj[name];
    }

    std::optional<std::string> textField(const json &obj, const char *name, const std::string &where) {
        if (!obj.contains(name)) {
            fail(where, "missing field " + inQuotes(name));
            return std::nullopt;
        }
        if (!obj[name].is_string()) {
            fail(where, "field " + inQuotes(name) + " must be a text");
            return std::nullopt;
        }
        return obj[name].get<std::string>();
    }

    // A number field that may be left out.
    std::optional<double> numberField(const json &obj, const char *name, const std::string &where) {
        if (!obj.contains(name)) return std::nullopt;
        if (!obj[name].is_number()) {
            fail(where, "field " + inQuotes(name) + " must be a number");
            return std::nullopt;
        }
        return obj[name].get<double>();
    }

    // An object of "lines" or "calls", {"from": ..., "to": ...} of the given shape: its
    // two texts, with where extended by them ("lines[2] (wave -> scope:1)").
    std::optional<std::pair<std::string, std::string>> fromTo(const json &j, std::string &where,
                                                               const char *shape) {
        if (!j.is_object()) {
            fail(where, std::string("must be an object ") + shape);
            return std::nullopt;
        }
        knownFields(j, where, {"from", "to"});
        std::optional<std::string> from = textField(j, "from", where);
        std::optional<std::string> to = textField(j, "to", where);
        if (!from || !to) return std::nullopt;
        where += " (" + *from + " -> " + *to + ")";
        return std::pair{*from, *to};
    }

    // A dialog parameter: a number, a text, an array of numbers (a row), or an array of
    // rows of equal length (a matrix).
    std::optional<Value> parameter(const json &j) {
        Value v;
        if (j.is_number()) {
            v.rows = v.columns = 1;
            v.numbers = {j.get<double>()};
            return v;
        }
        if (j.is_string()) {
            v.isText = true;
            v.text = j.get<std::string>();
            v.rows = v.text.empty() ? 0 : 1;
            v.columns = v.text.size();
            return v;
        }
        if (!j.is_array()) return std::nullopt;
        if (j.empty()) return v;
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
        Value v;
        switch (type) {
        case FieldType::number:
            if (!j.is_number()) return std::nullopt;
            return parameter(j);
        case FieldType::numbers:
        case FieldType::sample: {
            std::optional<Value> p = parameter(j);
            if (!p || p->isText || p->count() == 0 || p->rows > 1) return std::nullopt;
            if (type == FieldType::sample && p->count() > 2) return std::nullopt;
            return p;
        }
        case FieldType::signs:
            if (!j.is_string() || j.get<std::string>().empty() ||
                j.get<std::string>().find_first_not_of("+-") != std::string::npos)
                return std::nullopt;
            return parameter(j);
        case FieldType::text:
            if (!j.is_string()) return std::nullopt;
            return parameter(j);
        case FieldType::texts:
            if (!j.is_array()) return std::nullopt;
            for (const json &x : j) {
                if (!x.is_string()) return std::nullopt;
                v.texts.push_back(x.get<std::string>());
            }
            v.isText = true;
            return v;
        }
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

    void blocks(Model &m, const json &list, const std::string &subsystem) {
        std::string owner = subsystem.empty() ? "" : "subsystem '" + subsystem + "' ";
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
            if (b.name.empty() || b.name.find(':') != std::string::npos) {
                fail(where, "the block name " + inQuotes(b.name) + " must not be empty or hold ':'");
                continue;
            }
            where = "block '" + b.name + "'";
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
            b.index = m.blocks.size();
            m.blocks.push_back(std::move(b));
        }
    }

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
            if (!x.is_number_integer()) {
                fail(b.where(), what + "must list parameter positions as whole numbers (1 = the first), not " +
                                    x.dump());
                ok = false;
                continue;
            }
            const long long at = x.get<long long>();
            if (at < 1 || at > static_cast<long long>(b.parameters.size())) {
                fail(b.where(), what + "lists " + std::to_string(at) + ", but the block has " +
                                    std::to_string(b.parameters.size()) + " parameters (1 = the first)");
                ok = false;
                continue;
            }
            const int position = static_cast<int>(at);
            if (std::find(b.fixed.begin(), b.fixed.end(), position) != b.fixed.end()) {
                fail(b.where(), what + "lists " + std::to_string(position) + " twice");
                ok = false;
                continue;
            }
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

    bool builtin(Block &b, const json &j, const std::string &where) {
        std::optional<std::string> kind = textField(j, "kind", where);
        if (!kind) return false;
        const KindInfo *info = findKind(*kind);
        if (!info) {
            fail(where, "unknown kind " + inQuotes(*kind) + " (built-in kinds: " + kindNames() + ")");
            return false;
        }
        b.kind = info->name;
        std::vector<std::string> known = {"name", "kind"};
        for (const Field &f : info->fields) known.push_back(f.name);
        known.push_back("fixed");
        knownFields(j, b.where(), known);
        bool fixedOk = fixedFields(b, j, *info);
        bool ok = true;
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
        if (!j.contains("fixed")) return true;
        const json &list = j["fixed"];
        const std::string what = "field \"fixed\" ";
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

    void lines(Model &m, const json &list, const std::string &subsystem) {
        std::string owner = subsystem.empty() ? "" : "subsystem '" + subsystem + "' ";
        for (std::size_t i = 0; i < list.size(); ++i) {
            std::string where = owner + "lines[" + std::to_string(i) + "]";
            auto ends = fromTo(list[i], where, "{\"from\": \"block:port\", \"to\": \"block:port\"}");
            if (!ends) continue;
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
        where = "subsystem '" + *name + "'";
        knownFields(j, where, {"name", "blocks", "lines"});
        Subsystem s;
        s.name = *name;
        std::size_t first = m.blocks.size();
        blocks(m, arrayField(j, "blocks", where), *name);
        for (std::size_t b = first; b < m.blocks.size(); ++b) s.blocks.push_back(b);
        lines(m, arrayField(j, "lines", where), *name);
        m.subsystems.push_back(std::move(s));
    }

    std::optional<bool> boardFlag(const json &j, const char *name) {
        if (!j.contains(name)) return std::nullopt;
        if (!j[name].is_boolean()) {
            fail("the board", "field " + inQuotes(name) + " must be true or false");
            return std::nullopt;
        }
        return j[name].get<bool>();
    }

    // [min, max], into the two optionals.
    void boardRange(const json &j, const char *name, std::optional<double> &lo, std::optional<double> &hi) {
        if (!j.contains(name)) return;
        const json &r = j[name];
        if (!r.is_array() || r.size() != 2 || !r[0].is_number() || !r[1].is_number() ||
            !(r[0].get<double>() < r[1].get<double>())) {
            fail("the board", "field " + inQuotes(name) + " must be [min, max] with min < max");
            return;
        }
        lo = r[0].get<double>();
        hi = r[1].get<double>();
    }

    Board board(const json &j) {
        Board b;
        if (!j.is_object()) {
            fail("the board", "must be an object such as {\"wiring\": \"loopback\"}");
            return b;
        }
        knownFields(j, "the board",
                    {"wiring", "base", "adcRange", "dacRange", "dac0Range", "dac1Range", "highGain",
                     "busyPolls", "busyStuck", "inputs", "digitalInputs"});
        if (j.contains("wiring")) {
            const json &w = j["wiring"];
            if (!w.is_string() || (w.get<std::string>() != "none" && w.get<std::string>() != "loopback"))
                fail("the board", "field \"wiring\" must be \"none\" or \"loopback\"");
            else
                b.wiring = w.get<std::string>();
        }
        if (j.contains("base")) {
            const json &base = j["base"];
            if (base.is_number()) {
                b.base = base.get<double>();
            } else if (base.is_string()) {
                const std::string text = base.get<std::string>();
                char *end = nullptr;
                errno = 0;
                unsigned long v = std::strtoul(text.c_str(), &end, 0);
                if (text.empty() || *end != '\0' || errno != 0 || v > 0xFFFF)
                    fail("the board", "field \"base\" " + inQuotes(text) + " is not a port number (such as \"0x300\")");
                else
                    b.base = static_cast<double>(v);
            } else {
                fail("the board", "field \"base\" must be a port number or a text such as \"0x300\"");
            }
        }
        boardRange(j, "adcRange", b.adcMin, b.adcMax);
        boardRange(j, "dacRange", b.dacMin[0], b.dacMax[0]);
        b.dacMin[1] = b.dacMin[0];
        b.dacMax[1] = b.dacMax[0];
        boardRange(j, "dac0Range", b.dacMin[0], b.dacMax[0]);
        boardRange(j, "dac1Range", b.dacMin[1], b.dacMax[1]);
        b.highGain = boardFlag(j, "highGain");
        b.busyPolls = numberField(j, "busyPolls", "the board");
        b.busyStuck = boardFlag(j, "busyStuck");
        b.digitalInputs = numberField(j, "digitalInputs", "the board");
        const json &inputs = arrayField(j, "inputs", "the board");
        if (inputs.size() > 16) fail("the board", "field \"inputs\" has room for 16 ADC channels");
        for (std::size_t i = 0; i < inputs.size() && i < 16; ++i) b.inputs.push_back(source(inputs[i], i));
        return b;
    }

    std::optional<BoardSource> source(const json &j, std::size_t channel) {
        std::string where = "the board's inputs[" + std::to_string(channel) + "]";
        if (j.is_null()) return std::nullopt;
        if (j.is_number()) {
            BoardSource s;
            s.value = j.get<double>();
            return s;
        }
        if (!j.is_object()) {
            fail(where, "must be a number (a constant voltage), null, or {\"kind\": \"sine\", ...}");
            return std::nullopt;
        }
        knownFields(j, where, {"kind", "value", "amplitude", "frequency", "phase", "bias"});
        BoardSource s;
        std::optional<std::string> kind = textField(j, "kind", where);
        if (kind && *kind == "sine")
            s.kind = BoardSource::Kind::sine;
        else if (kind && *kind != "constant")
            fail(where, "field \"kind\" must be \"constant\" or \"sine\"");
        double *targets[] = {&s.value, &s.amplitude, &s.frequency, &s.phase, &s.bias};
        const char *names[] = {"value", "amplitude", "frequency", "phase", "bias"};
        for (int k = 0; k < 5; ++k)
            if (std::optional<double> v = numberField(j, names[k], where)) *targets[k] = *v;
        return s;
    }

    std::string file_;
};

// Byte offset (1-based, as the parser counts) to line and column.
std::pair<std::size_t, std::size_t> lineAndColumn(const std::string &text, std::size_t byte) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return {line, column == 0 ? 1 : column};
}

// The parser's own account of what it found, without its prefix and position.
std::string parseProblem(const std::string &what) {
    std::size_t at = what.find(": ");
    std::string problem = at == std::string::npos ? what : what.substr(at + 2);
    const std::string lead = "syntax error while parsing ";
    if (problem.rfind(lead, 0) == 0) problem = "while reading " + problem.substr(lead.size());
    return problem;
}

}  // namespace

ModelError::ModelError(std::vector<std::string> messages)
    : std::runtime_error(joined(messages)), messages_(std::move(messages)) {}

Model parseModel(const std::string &text, const std::string &file) {
    // Keys given twice in one object would silently keep only the last.
    std::vector<std::set<std::string>> keys;
    std::vector<std::string> duplicates;
    auto track = [&](int, json::parse_event_t event, json &parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.empty() &&
            !keys.back().insert(parsed.get<std::string>()).second)
            duplicates.push_back(file + ": field " + inQuotes(parsed.get<std::string>()) +
                                 " is given twice in one object");
        return true;
    };
    json root;
    try {
        root = json::parse(text, track);
    } catch (const json::parse_error &e) {
        auto [line, column] = lineAndColumn(text, e.byte);
        throw ModelError({file + ": bad JSON at line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ": " + parseProblem(e.what())});
    }
    if (!duplicates.empty()) throw ModelError(duplicates);
    Reader reader(file);
    Model m = reader.read(root);
    if (!reader.errors.empty()) throw ModelError(reader.errors);
    std::vector<std::string> problems = checkStructure(m);
    if (!problems.empty()) throw ModelError(problems);
    return m;
}

Model readModel(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ModelError({path + ": cannot read the model: " + std::strerror(errno)});
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ModelError({path + ": cannot read the model: " + std::strerror(errno)});
    return parseModel(text.str(), path);
}

}  // namespace hostsim::model
