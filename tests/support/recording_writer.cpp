/*
 * Keeps a log in memory of the writer operations called through a RecordExtension. install() puts
 * the static callbacks and the writer's own address into the extension; each callback turns the
 * context pointer back into the writer, copies its arguments into a WriterCall, appends that to
 * calls and returns what answer() decides. Copying matters because the log is read after the
 * caller's buffers may be gone. render() then turns the log into text, one call a line.
 */
#include "tests/support/recording_writer.h"

#include <sstream>

#include "hostsim/runtime/array.h"

namespace hostsim {

namespace {

constexpr int32_t kWriteOk = 1;

// A null pointer or a dimension of 0 or less gives an empty vector. The cast comes before the
// multiplication, so the product is not computed in 32 bits.
std::vector<double> copyDoubles(const void *value, int32_t rows, int32_t columns) {
    const auto *d = static_cast<const double *>(value);
    if (!d || rows <= 0 || columns <= 0) return {};
    return std::vector<double>(d, d + static_cast<std::size_t>(rows) * columns);
}

}  // namespace

// Must run after the call is appended, since the size of calls is then that call's number, counted
// from 1. After failAt(2) only the second call gets the other result, and the third gets 1 again.
int32_t RecordingWriter::answer() {
    if (failAt_ > 0 && static_cast<long>(calls.size()) == failAt_) return failResult_;
    return kWriteOk;
}

// The extension keeps a bare pointer to this writer, so the writer must stay alive and in place
// while the operations can be called.
void RecordingWriter::install(RecordExtension &ext) {
    ext.writeLine = writeLine;
    ext.writeNameValue = writeNameValue;
    ext.writeParameter = writeParameter;
    ext.writerContext = this;
}

int32_t RecordingWriter::writeLine(void *ctx, const char *text) {
    auto *w = static_cast<RecordingWriter *>(ctx);
    WriterCall c;
    c.kind = WriterCall::Kind::Line;
    c.text = text ? text : "";
    w->calls.push_back(std::move(c));
    return w->answer();
}

int32_t RecordingWriter::writeNameValue(void *ctx, int32_t type, const char *name,
                                        const void *value, int32_t dataTypeId, int32_t rows,
                                        int32_t columns) {
    auto *w = static_cast<RecordingWriter *>(ctx);
    WriterCall c;
    c.kind = WriterCall::Kind::NameValue;
    c.type = type;
    c.name = name ? name : "";
    // The value's type decides how the pointer is read: type 1 as a null-terminated string, 3 and
    // up as doubles. For other types the value is not read.
    if (type == 1 && value) c.valueText = static_cast<const char *>(value);
    if (type >= 3) c.values = copyDoubles(value, rows, columns);
    c.dataTypeId = dataTypeId;
    c.rows = rows;
    c.columns = columns;
    w->calls.push_back(std::move(c));
    return w->answer();
}

int32_t RecordingWriter::writeParameter(void *ctx, int32_t type, const char *name,
                                        const char *text, const void *value, int32_t dataTypeId,
                                        int32_t rows, int32_t columns) {
    auto *w = static_cast<RecordingWriter *>(ctx);
    WriterCall c;
    c.kind = WriterCall::Kind::Parameter;
    c.type = type;
    c.name = name ? name : "";
    c.text = text ? text : "";
    // Here the value is read as doubles whatever the type, so valueText stays empty.
    c.values = copyDoubles(value, rows, columns);
    c.dataTypeId = dataTypeId;
    c.rows = rows;
    c.columns = columns;
    w->calls.push_back(std::move(c));
    return w->answer();
}

std::string RecordingWriter::render() const {
    std::ostringstream out;
    for (const WriterCall &c : calls) {
        switch (c.kind) {
        case WriterCall::Kind::Line:
            out << "line " << c.text << "\n";
            break;
        case WriterCall::Kind::NameValue:
        case WriterCall::Kind::Parameter:
            // A NameValue call of type 1 named n, with text v, data type 0 and size 1x1, gives: nv
            // 1 n "v" 0 1x1.
            out << (c.kind == WriterCall::Kind::NameValue ? "nv " : "param ") << c.type << " "
                << c.name << " ";
            if (c.kind == WriterCall::Kind::Parameter) out << "text=" << c.text << " ";
            if (c.type == 1) out << "\"" << c.valueText << "\"";
            for (std::size_t i = 0; i < c.values.size(); ++i)
                out << (i ? "," : "") << formatNumber(c.values[i]);
            out << " " << c.dataTypeId << " " << c.rows << "x" << c.columns << "\n";
            break;
        }
    }
    return out.str();
}

}  // namespace hostsim
