// Writing the event stream's texts.
#include "hostsim/live/events.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace hostsim::live {

namespace {

// Builds each event as text appended to the caller's string, so several events can be gathered in
// one buffer before they are sent. An event is opened with its name, filled with one JSON object
// written piece by piece, and closed with the blank line that ends it in the stream. The object
// has to stay on one line, because a line break would end the data field; the string escaping sees
// to that for names and titles. Numbers go through to_chars, which does not depend on the locale.
void appendInteger(std::string &out, long long value) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

void beginEvent(std::string &out, const char *name) {
    out += "event: ";
    out += name;
    out += "\ndata: ";
}

void endEvent(std::string &out) { out += "\n\n"; }

}  // namespace

void appendJsonString(std::string &out, const std::string &text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendJsonNumber(std::string &out, double value) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room.
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

void appendModelEvent(std::string &out, const std::string &name, double step,
                      const std::vector<sim::LoggerInfo> &loggers, const tuning::ParameterVector &parameters,
                      const std::vector<std::string> &titles) {
    beginEvent(out, "model");
    out += "{\"name\":";
    appendJsonString(out, name);
    out += ",\"step\":";
    appendJsonNumber(out, step);
    out += ",\"loggers\":[";
    for (std::size_t i = 0; i < loggers.size(); ++i) {
        const sim::LoggerInfo &l = loggers[i];
        out += i ? ",{\"name\":" : "{\"name\":";
        appendJsonString(out, l.name);
        // The axis takes the unit its signals share; each legend entry names its own,
        // as the plot's legend does ("set (V)").
        const bool shared = std::all_of(l.units.begin(), l.units.end(),
                                        [&l](const std::string &u) { return u == l.units.front(); });
        out += ",\"unit\":";
        // With no units all_of is true without calling front(), so the test for empty is what
        // guards front() here. Signals in V and A share no unit, and the axis gets an empty one.
        appendJsonString(out, shared && !l.units.empty() ? l.units.front() : std::string());
        out += ",\"called\":";
        out += l.called ? "true" : "false";
        out += ",\"columns\":[";
        for (std::size_t c = 0; c < l.columns.size(); ++c) {
            if (c) out += ',';
            // There may be fewer units than columns; a column beyond them gets an empty unit.
            appendJsonString(out, sim::columnTitle(l.columns[c], c < l.units.size() ? l.units[c] : std::string()));
        }
        out += "]}";
    }
    out += "],\"parameters\":[";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        out += i ? ",{\"name\":" : "{\"name\":";
        appendJsonString(out, parameters[i].name);
        out += ",\"title\":";
        appendJsonString(out, i < titles.size() ? titles[i] : std::string());
        out += ",\"value\":";
        appendJsonNumber(out, parameters[i].value);
        out += '}';
    }
    out += "]}";
    endEvent(out);
}

void appendSamplesEvent(std::string &out, const sim::SampleRows &rows, uint64_t lost) {
    beginEvent(out, "samples");
    out += "{\"first\":";
    // With no rows there is no first record, and 0 is written.
    appendInteger(out, rows.rows.empty() ? 0 : static_cast<long long>(rows.rows.front().record));
    out += ",\"lost\":";
    appendInteger(out, static_cast<long long>(lost));
    out += ",\"rows\":[";
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const sim::SampleRows::Row &r = rows.rows[i];
        out += i ? ",[" : "[";
        appendInteger(out, static_cast<long long>(r.logger));
        out += ',';
        appendInteger(out, r.step);
        out += ',';
        appendJsonNumber(out, r.time);
        out += ',';
        appendJsonNumber(out, r.wall);
        // The values of all rows lie in one array, and a row ends where the next begins. With rows
        // starting at 0 and 2 and five values in all, the first row takes values 0 and 1 and the
        // last takes 2 to 4.
        const std::size_t end = i + 1 < rows.rows.size() ? rows.rows[i + 1].first : rows.values.size();
        for (std::size_t v = r.first; v < end; ++v) {
            out += ',';
            appendJsonNumber(out, rows.values[v]);
        }
        out += ']';
    }
    out += "]}";
    endEvent(out);
}

void appendStatusEvent(std::string &out, long long steps, long long overruns, uint64_t lost) {
    beginEvent(out, "status");
    out += "{\"steps\":";
    appendInteger(out, steps);
    out += ",\"overruns\":";
    appendInteger(out, overruns);
    out += ",\"lost\":";
    appendInteger(out, static_cast<long long>(lost));
    out += '}';
    endEvent(out);
}

void appendParamEvent(std::string &out, const std::string &name, double value, long long step) {
    beginEvent(out, "param");
    out += "{\"name\":";
    appendJsonString(out, name);
    out += ",\"value\":";
    appendJsonNumber(out, value);
    out += ",\"step\":";
    appendInteger(out, step);
    out += '}';
    endEvent(out);
}

void appendEndEvent(std::string &out, long long steps) {
    beginEvent(out, "end");
    out += "{\"steps\":";
    appendInteger(out, steps);
    out += '}';
    endEvent(out);
}

}  // namespace hostsim::live
