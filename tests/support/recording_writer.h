// A test double for the host's code-generation writer operations: it records each
// call in order, can be told to answer the n-th call with another result, and renders
// the calls one a line. RecordingHostRecord is a host record with one installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/record.h"
#include "hostsim/runtime/host_record.h"

namespace hostsim {

// One call of a writer operation, as the host received it.
struct WriterCall {
    enum class Kind { Line, NameValue, Parameter };
    Kind kind = Kind::Line;
    std::string text;   // Line: the line; Parameter: the text argument
    int32_t type = 0;
    std::string name;
    std::string valueText;        // types 0 and 1: the value as text
    std::vector<double> values;   // types 3 to 5: rows * columns doubles
    int32_t dataTypeId = 0, rows = 0, columns = 0;
};

// Writer operations that record each call; can be told to answer the n-th call
// (1 = the first) with a result other than 1.
class RecordingWriter {
public:
    std::vector<WriterCall> calls;
    void failAt(long n, int32_t result = 0) {
        failAt_ = n;
        failResult_ = result;
    }
    void install(RecordExtension &ext);
    // A readable rendering of the calls, one record a line ("line: ...", "nv ...").
    std::string render() const;

private:
    int32_t answer();
    static int32_t writeLine(void *ctx, const char *text);
    static int32_t writeNameValue(void *ctx, int32_t type, const char *name, const void *value,
                                  int32_t dataTypeId, int32_t rows, int32_t columns);
    static int32_t writeParameter(void *ctx, int32_t type, const char *name, const char *text,
                                  const void *value, int32_t dataTypeId, int32_t rows,
                                  int32_t columns);
    long failAt_ = 0;
    int32_t failResult_ = 0;
};

// A host record whose extension's writer operations are a RecordingWriter.
class RecordingHostRecord : public HostRecord {
public:
    RecordingHostRecord(std::string sfunctionName, std::vector<ArrayPtr> params)
        : HostRecord(std::move(sfunctionName), std::move(params)) {
        writer_.install(extension());
    }
    RecordingWriter &writer() { return writer_; }

private:
    RecordingWriter writer_;
};

}  // namespace hostsim
