// The built-in host blocks a model can use besides plug-ins, and the fields each
// kind takes. One table: the reader checks a block's fields against it and the
// runner takes the defaults from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hostsim/model/model.h"

namespace hostsim::model {

enum class Kind { constant, sine, step, ramp, pulse, gain, sum, mux, delay, logger };

enum class FieldType {
    numbers,  // a number or an array of numbers (one per signal element)
    number,   // one number
    signs,    // a text of '+' and '-', one per input
    texts,    // an array of texts
    text,     // one text
    sample,   // a sample time: a period, or [period, offset]
};

struct Field {
    const char *name;
    FieldType type;
    double fallback;  // the default of a number field (numbers: a scalar)
};

struct KindInfo {
    Kind kind;
    const char *name;                 // canonical name, as "kind" gives it
    std::vector<const char *> aliases;
    std::vector<Field> fields;        // besides "name" and "kind"
    bool source;                      // no inputs; runs at the step unless told otherwise
};

const std::vector<KindInfo> &kinds();
// The kind a "kind" text names (canonical or alias), or null.
const KindInfo *findKind(std::string_view name);
const Field *findField(const KindInfo &kind, std::string_view name);
// "constant, sine, ...": the canonical names, for messages.
std::string kindNames();

// A built-in block's field value as a list of numbers, or the field's default.
std::vector<double> numbersOf(const Block &b, const char *field);
double numberOf(const Block &b, const char *field);

}  // namespace hostsim::model
