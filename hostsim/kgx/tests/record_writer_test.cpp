// The host's writer operations called directly, for what the framework's own checks
// never let through: each call the file cannot lay out is refused with its reason,
// and nothing is written after a refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "hostsim/kgx/record_writer.h"

namespace {

using hostsim::kgx::RecordWriter;

// Drives a RecordWriter through the function pointers it installs in a RecordExtension, the same
// way a block's calls reach it, and collects its output in a string. One test sends six valid
// calls and compares the complete text. The other sends a valid line, one call that must be
// refused, and then more valid calls, to show that a refusal is final. Each call returns 1 when
// the record was written and 0 when it was refused.
struct Writer {
    // Must stay above writer, which is constructed from it: members are initialised in the order
    // of their declaration.
    std::string out;
    RecordWriter writer{out};
    RecordExtension ext{};
    Writer() { writer.install(ext); }
    int32_t line(const char *text) { return ext.writeLine(ext.writerContext, text); }
    int32_t value(int32_t type, const char *name, const void *value, int32_t dtype, int32_t rows, int32_t columns) {
        return ext.writeNameValue(ext.writerContext, type, name, value, dtype, rows, columns);
    }
    int32_t parameter(int32_t type, const char *name, const char *text, const void *value, int32_t rows,
                      int32_t columns) {
        // The data type id is fixed at 0, the id for double; the refusal of another id is tested
        // through value.
        return ext.writeParameter(ext.writerContext, type, name, text, value, 0, rows, columns);
    }
};

TEST(RecordWriter, WritesEachCallAsOneRecordInOrder) {
    Writer w;
    // Values whose text is easy to get wrong: a negative zero, an infinity, a NaN, a fraction with
    // no exact binary form and 2e-308, which is below the smallest normal double.
    const double numbers[] = {1.5, -0.0, std::numeric_limits<double>::infinity(), std::nan(""), 0.1, 2e-308};
    EXPECT_EQ(w.line("SFcnParamSettings {"), 1);
    EXPECT_EQ(w.value(1, "Base", "0x300", 0, 1, 1), 1);
    EXPECT_EQ(w.value(3, "Gain", numbers, 0, 1, 1), 1);
    EXPECT_EQ(w.value(4, "Set", numbers, 0, 3, 1), 1);
    // Starts at the fourth element, so the 1x3 matrix is NaN, 0.1 and 2e-308; the vector above
    // takes the first three.
    EXPECT_EQ(w.value(5, "M", numbers + 3, 0, 1, 3), 1);
    EXPECT_EQ(w.parameter(5, "P", "", numbers, 2, 1), 1);
    // Lines count as records: one line, four values and one parameter make 6.
    EXPECT_EQ(w.writer.records(), 6);
    EXPECT_EQ(w.writer.refusal(), "");
    EXPECT_EQ(w.out,
              "  line \"SFcnParamSettings {\"\n"
              "  value \"Base\" type text dtype 0 dims 1x1 = \"0x300\"\n"
              "  value \"Gain\" type number dtype 0 dims 1x1 = 1.5\n"
              "  value \"Set\" type vector dtype 0 dims 3x1 = 1.5 -0 Inf\n"
              "  value \"M\" type matrix dtype 0 dims 1x3 = NaN 0.1 2e-308\n"
              "  parameter \"P\" type matrix dtype 0 dims 2x1 text \"\" = 1.5 -0\n");
}

TEST(RecordWriter, RefusesWhatTheFileCannotLayOutAndWritesNothingAfter) {
    // Four elements are enough for each call that is refused for its type, name or shape. The
    // 65536x65536 case claims far more, so it must be refused before any element is read.
    const double x[4] = {1, 2, 3, 4};
    struct Case {
        const char *what;
        std::function<int32_t(Writer &)> call;
        const char *refusal;
    };
    // The cases run from an unknown type to a missing text. In "too many elements" the product is
    // 4294967296, which would wrap to 0 in 32 bits, so the limit of 16777216 must be checked in a
    // wider type.
    const Case cases[] = {
        {"a pointer", [&](Writer &w) { return w.value(0, "Raw", x, 0, 1, 1); },
         "record \"Raw\": value type 0 has no layout in a .kgx file (the file holds texts, numbers, vectors and "
         "matrices of doubles)"},
        {"a pointer vector", [&](Writer &w) { return w.value(2, "Raw", x, 0, 2, 1); },
         "record \"Raw\": value type 2 has no layout in a .kgx file (the file holds texts, numbers, vectors and "
         "matrices of doubles)"},
        {"a type past the table", [&](Writer &w) { return w.value(6, "T", x, 0, 1, 1); },
         "record \"T\": value type 6 has no layout in a .kgx file (the file holds texts, numbers, vectors and "
         "matrices of doubles)"},
        {"no name", [&](Writer &w) { return w.value(3, "", x, 0, 1, 1); }, "a record without a name"},
        {"no value", [&](Writer &w) { return w.value(3, "N", nullptr, 0, 1, 1); }, "record \"N\": no value"},
        {"another data type", [&](Writer &w) { return w.value(3, "N", x, 2, 1, 1); },
         "record \"N\": data type id 2 (only 0, double, has a layout)"},
        {"no elements", [&](Writer &w) { return w.value(5, "M", x, 0, 0, 3); },
         "record \"M\": dimensions 0x3 hold no element"},
        {"a number of two", [&](Writer &w) { return w.value(3, "N", x, 0, 2, 1); },
         "record \"N\": a number with dimensions 2x1"},
        {"a vector of columns", [&](Writer &w) { return w.value(4, "V", x, 0, 2, 2); },
         "record \"V\": a vector with dimensions 2x2"},
        {"too many elements", [&](Writer &w) { return w.value(5, "M", x, 0, 65536, 65536); },
         "record \"M\": dimensions 65536x65536 are more elements than a record holds (16777216)"},
        {"a text line of null", [&](Writer &w) { return w.line(nullptr); }, "a line without a text"},
        {"a parameter number", [&](Writer &w) { return w.parameter(3, "P", "t", x, 1, 1); },
         "parameter record \"P\": value type 3 (a parameter record is a vector or a matrix)"},
        {"a parameter without text", [&](Writer &w) { return w.parameter(4, "P", nullptr, x, 2, 1); },
         "parameter record \"P\": no text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal stays with its writer, so each case needs a new one.
        Writer w;
        // A valid record first shows that the writer accepted calls up to the refused one, and
        // gives the final comparison something that must be kept.
        EXPECT_EQ(w.line("before"), 1);
        EXPECT_EQ(c.call(w), 0);
        EXPECT_EQ(w.writer.refusal(), c.refusal);
        // Nothing more, however good.
        EXPECT_EQ(w.line("after"), 0);
        EXPECT_EQ(w.value(3, "N", x, 0, 1, 1), 0);
        EXPECT_EQ(w.parameter(4, "P", "t", x, 2, 1), 0);
        // The later calls are refused as well, but the reason must still be that of the first one.
        EXPECT_EQ(w.writer.refusal(), c.refusal);
        // What was written before the refusal stays, with no part of the refused record after it.
        EXPECT_EQ(w.out, "  line \"before\"\n");
    }
}

}  // namespace
