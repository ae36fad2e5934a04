// The host's writer operations and the record lines they write.
#include "hostsim/kgx/record_writer.h"

#include "framework/kgx_writer.h"
#include "hostsim/kgx/kgx_format.h"

namespace hostsim::kgx {

namespace {

// Turns a block's writer calls into the record lines of its section. The extension receives three
// static functions and the writer as their context; each function casts the context back, refuses
// at once if an earlier call was refused, checks its arguments and only then formats the line. A
// line is appended whole after every check has passed, so a refused call adds nothing to the text.
// The result tells the plug-in whether its record was written, and the first reason stays with the
// writer for the host.
constexpr int32_t kWritten = 1;
constexpr int32_t kRefused = 0;
constexpr int32_t kDataTypeDouble = 0;  // the one data type id the writers accept
// A record's element count that no block's setting comes near: a larger one is a
// block's mistake, not a value to copy into the file.
constexpr long long kMostElements = 1 << 24;

std::string dims(int32_t rows, int32_t columns) { return std::to_string(rows) + "x" + std::to_string(columns); }

// "value NAME type T dtype D dims RxC [text TEXT] = VALUES": one value record, its
// values column by column.
std::string valueRecord(const char *keyword, int32_t type, const char *name, const char *text, const void *value,
                        int32_t dataTypeId, int32_t rows, int32_t columns) {
    // Relies on checkValue having passed: typeName gives null for a code without a layout, and
    // name and value are used untested.
    std::string out = std::string(keyword) + " " + quoted(name) + " type " + typeName(type) + " dtype " +
                      std::to_string(dataTypeId) + " dims " + dims(rows, columns);
    // Null for a plain value record, which then has no text part.
    if (text) out += " text " + quoted(text);
    out += " =";
    // A text value is read up to its terminating zero; its dimensions do not give its length.
    if (type == SSWRITE_VALUE_QSTR) return out + " " + quoted(static_cast<const char *>(value));
    const auto *d = static_cast<const double *>(value);
    const long long n = static_cast<long long>(rows) * columns;
    for (long long k = 0; k < n; ++k) out += " " + number(d[k]);
    return out;
}

}  // namespace

// The extension holds a bare pointer to this writer, so the writer must outlive every call made
// through it.
void RecordWriter::install(RecordExtension &ext) {
    ext.writeLine = writeLine;
    ext.writeNameValue = writeNameValue;
    ext.writeParameter = writeParameter;
    ext.writerContext = this;
}

int32_t RecordWriter::refuse(std::string why) {
    // Later reasons are dropped, so the message names the call that went wrong first.
    if (refusal_.empty()) refusal_ = std::move(why);
    return kRefused;
}

int32_t RecordWriter::written(const std::string &line) {
    out_ += kIndent + line + "\n";
    ++records_;
    return kWritten;
}

std::string RecordWriter::checkValue(int32_t type, const char *name, const void *value, int32_t dataTypeId,
                                     int32_t rows, int32_t columns) {
    // The name comes first because the other messages quote it.
    if (!name || !*name) return "a record without a name";
    const std::string record = "record " + quoted(name) + ": ";
    if (!typeName(type))
        return record + "value type " + std::to_string(type) +
               " has no layout in a .kgx file (the file holds texts, numbers, vectors and matrices of doubles)";
    if (!value) return record + "no value";
    if (dataTypeId != kDataTypeDouble)
        return record + "data type id " + std::to_string(dataTypeId) + " (only 0, double, has a layout)";
    if (rows <= 0 || columns <= 0) return record + "dimensions " + dims(rows, columns) + " hold no element";
    // Texts and numbers must be 1x1, and a vector must be a single column: 3x1 passes, 1x3 is
    // refused. A matrix may have any positive dimensions up to the limit.
    const bool single = type == SSWRITE_VALUE_QSTR || type == SSWRITE_VALUE_NUM;
    if ((single && (rows != 1 || columns != 1)) || (type == SSWRITE_VALUE_DTYPE_VECT && columns != 1))
        return record + "a " + typeName(type) + " with dimensions " + dims(rows, columns);
    // Widened before multiplying, as 65536x65536 would overflow 32 bits. A 4096x4096 matrix is
    // exactly at the limit and still passes.
    if (static_cast<long long>(rows) * columns > kMostElements)
        return record + "dimensions " + dims(rows, columns) + " are more elements than a record holds (" +
               std::to_string(kMostElements) + ")";
    return {};
}

int32_t RecordWriter::writeLine(void *ctx, const char *text) {
    auto *w = static_cast<RecordWriter *>(ctx);
    if (!w->refusal_.empty()) return kRefused;
    if (!text) return w->refuse("a line without a text");
    return w->written("line " + quoted(text));
}

int32_t RecordWriter::writeNameValue(void *ctx, int32_t type, const char *name, const void *value,
                                     int32_t dataTypeId, int32_t rows, int32_t columns) {
    auto *w = static_cast<RecordWriter *>(ctx);
    if (!w->refusal_.empty()) return kRefused;
    if (std::string why = checkValue(type, name, value, dataTypeId, rows, columns); !why.empty())
        return w->refuse(std::move(why));
    return w->written(valueRecord("value", type, name, nullptr, value, dataTypeId, rows, columns));
}

int32_t RecordWriter::writeParameter(void *ctx, int32_t type, const char *name, const char *text,
                                     const void *value, int32_t dataTypeId, int32_t rows, int32_t columns) {
    auto *w = static_cast<RecordWriter *>(ctx);
    if (!w->refusal_.empty()) return kRefused;
    if (type != SSWRITE_VALUE_DTYPE_VECT && type != SSWRITE_VALUE_DTYPE_2DMAT)
        return w->refuse("parameter record " + quoted(name ? name : "") + ": value type " + std::to_string(type) +
                         " (a parameter record is a vector or a matrix)");
    if (std::string why = checkValue(type, name, value, dataTypeId, rows, columns); !why.empty())
        return w->refuse(std::move(why));
    // Tested after checkValue, so name is known not to be null when it is quoted here.
    if (!text) return w->refuse("parameter record " + quoted(name) + ": no text");
    return w->written(valueRecord("parameter", type, name, text, value, dataTypeId, rows, columns));
}

}  // namespace hostsim::kgx
