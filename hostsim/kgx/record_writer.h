// The host's three code-generation writer operations (the record extension's
// writeLine, writeNameValue and writeParameter), writing each call as one record of
// a .kgx block section, in call order. A call the file cannot lay out is refused
// (result 0) with the reason kept for the host's message; from then on every call is
// refused, so that nothing is written after a refusal.
#pragma once

#include <cstdint>
#include <string>

#include "framework/record.h"

namespace hostsim::kgx {

class RecordWriter {
public:
    // Records are appended to out, one line each.
    explicit RecordWriter(std::string &out) : out_(out) {}
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Makes this writer the extension's three operations.
    void install(RecordExtension &ext);
    // Why the first refused call was refused; empty when none was.
    const std::string &refusal() const { return refusal_; }
    long records() const { return records_; }

private:
    static int32_t writeLine(void *ctx, const char *text);
    static int32_t writeNameValue(void *ctx, int32_t type, const char *name, const void *value,
                                  int32_t dataTypeId, int32_t rows, int32_t columns);
    static int32_t writeParameter(void *ctx, int32_t type, const char *name, const char *text,
                                  const void *value, int32_t dataTypeId, int32_t rows, int32_t columns);
    // The checks every value record passes; the refusal text, or empty.
    static std::string checkValue(int32_t type, const char *name, const void *value, int32_t dataTypeId,
                                  int32_t rows, int32_t columns);
    int32_t refuse(std::string why);
    int32_t written(const std::string &line);

    std::string &out_;
    std::string refusal_;
    long records_ = 0;
};

}  // namespace hostsim::kgx
