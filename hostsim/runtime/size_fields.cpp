// Size-field names, by index; the same names and indices as PlxSizeFields in
// framework/record.h.
#include "hostsim/runtime/size_fields.h"

#include "framework/record.h"
#include "hostsim/runtime/array.h"

namespace hostsim {

std::string sizeFieldName(int index) {
    static const char *const named[] = {
        "numContStates", "numDiscStates", "numOutputs", "numInputs",     "portArgument", "directFeedthrough",
        "numSampleTimes", "numSFcnParams", "numIWork",  "numRWork",      "numPWork",
    };
    constexpr int kNamed = sizeof named / sizeof named[0];
    // Dividing a field's byte offset by the word size gives its index, so these checks tie the
    // table to the record: numPWork must be word 10, the last of the 11 names. A field inserted
    // before it stops the build instead of shifting names.
    static_assert(offsetof(PlxSizeFields, numPWork) / PLX_WORD_SIZE == kNamed - 1);
    static_assert(offsetof(PlxSizeFields, version) / PLX_WORD_SIZE == 19);
    static_assert(offsetof(PlxSizeFields, options) / PLX_WORD_SIZE == 23);
    if (index >= 0 && index < kNamed) return named[index];
    if (index == 19) return "version";
    if (index == 23) return "options";
    // Covers unnamed indices, so 11 gives "sizeField11"; a negative or too large index also lands
    // here rather than failing.
    return "sizeField" + std::to_string(index);
}

bool writeSizeColumn(std::ostream &out, const hxArray *column) {
    // The count is settled before anything is printed, because the loop reads exactly that many
    // values.
    if (!column || !hxIsNumeric(column) || hxGetNumberOfElements(column) != PLX_NUM_SIZE_FIELDS) return false;
    const double *values = hxGetPr(column);
    for (int i = 0; i < PLX_NUM_SIZE_FIELDS; ++i) out << i << ' ' << sizeFieldName(i) << ' ' << formatNumber(values[i]) << '\n';
    return true;
}

}  // namespace hostsim
