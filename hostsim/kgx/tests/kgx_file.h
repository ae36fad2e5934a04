// A .kgx file read back for the tests: its header and each block's records, with the
// texts unquoted and the numbers read as doubles, so that a test can compare them
// with what the blocks handed to the writer operations.
#pragma once

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kgxtest {

struct Record {
    std::string kind;  // "line", "value" or "parameter"
    std::string name, type, text;  // text: a line's text, or a parameter record's text
    int dtype = 0, rows = 0, columns = 0;
    std::string valueText;         // a text record's value
    std::vector<double> values;    // a number, vector or matrix record's values
};

struct Section {
    std::string path, plugin, inputWidths, outputWidths;
    std::vector<Record> records;
};

struct File {
    std::vector<std::string> header;  // the lines before the first section
    std::vector<Section> sections;
};

// Reads one token: a quoted text (unescaped) or a word up to the next blank.
inline std::string token(std::istringstream &in) {
    in >> std::ws;
    if (in.peek() != '"') {
        std::string word;
        in >> word;
        return word;
    }
    in.get();
    std::string out;
    for (int c = in.get(); c != '"'; c = in.get()) {
        if (c == EOF) throw std::runtime_error("a text without its closing quote");
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        switch (const int e = in.get()) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            char hex[3] = {static_cast<char>(in.get()), static_cast<char>(in.get()), 0};
            out += static_cast<char>(std::strtol(hex, nullptr, 16));
            break;
        }
        default: out += static_cast<char>(e);
        }
    }
    return out;
}

inline void expect(std::istringstream &in, const std::string &word) {
    const std::string got = token(in);
    if (got != word) throw std::runtime_error("expected '" + word + "', found '" + got + "'");
}

inline Record record(const std::string &line) {
    std::istringstream in(line);
    Record r;
    r.kind = token(in);
    if (r.kind == "line") {
        r.text = token(in);
        return r;
    }
    r.name = token(in);
    expect(in, "type");
    r.type = token(in);
    expect(in, "dtype");
    r.dtype = std::stoi(token(in));
    expect(in, "dims");
    const std::string dims = token(in);
    r.rows = std::stoi(dims.substr(0, dims.find('x')));
    r.columns = std::stoi(dims.substr(dims.find('x') + 1));
    std::string next = token(in);
    if (next == "text") {
        r.text = token(in);
        next = token(in);
    }
    if (next != "=") throw std::runtime_error("expected '=' in: " + line);
    if (r.type == "text") {
        r.valueText = token(in);
        return r;
    }
    for (std::string v = token(in); !v.empty(); v = token(in)) r.values.push_back(std::strtod(v.c_str(), nullptr));
    return r;
}

inline File parse(const std::string &text) {
    File f;
    std::istringstream lines(text);
    std::string line;
    Section *s = nullptr;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::istringstream in(line);
        if (line.rfind("block ", 0) == 0) {
            in >> std::ws;
            token(in);
            f.sections.push_back({});
            s = &f.sections.back();
            s->path = token(in);
            expect(in, "plugin");
            s->plugin = token(in);
        } else if (!s) {
            f.header.push_back(line);
        } else if (line == "end") {
            s = nullptr;
        } else if (line.rfind("  input-widths ", 0) == 0) {
            s->inputWidths = line.substr(15);
        } else if (line.rfind("  output-widths ", 0) == 0) {
            s->outputWidths = line.substr(16);
        } else {
            s->records.push_back(record(line));
        }
    }
    return f;
}

// "line 3: expected ... / found ...", or empty when the texts are the same.
inline std::string firstDifference(const std::string &expected, const std::string &actual) {
    std::istringstream a(expected), b(actual);
    std::string x, y;
    for (int n = 1;; ++n) {
        const bool moreA = static_cast<bool>(std::getline(a, x)), moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return expected == actual ? "" : "the files differ in their last line break";
        if (moreA != moreB || x != y)
            return "line " + std::to_string(n) + ":\n  expected: " + (moreA ? x : "(end of file)") +
                   "\n  found:    " + (moreB ? y : "(end of file)");
    }
}

}  // namespace kgxtest
