// Code-generation record writers: argument checks, and lists of settings turned into
// sequences of calls of the host's writer operations.
#include "framework/kgx_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/block.h"

namespace {

// Checks the arguments of code-generation calls, reads their variable argument lists and passes
// finished records to the writer operations in the record's extension. Settings and work-vector
// descriptions are built entirely from ssWriteKGXLine and nameValue, while ssWriteKGXParameters
// calls its own operation. The operation is looked up again for each record, and its result
// travels back to the caller as a number. Nothing is buffered, so records already handed to the
// host stay there when a later group fails.
constexpr int32_t kWritten = 1;
constexpr int32_t kRefused = 0;
constexpr int32_t kFirstType = SSWRITE_VALUE_PTR;
constexpr int32_t kLastType = SSWRITE_VALUE_DTYPE_2DMAT;
constexpr std::size_t kWorkNameBuffer = 40;     // work-vector record names, terminator included
// "Num" and "Defines" take 3 + 7 characters and the terminator one more. "RWork" therefore needs 5
// + 11 = 16 of the 40 bytes. The shorter "%sDefine {" fits within the same allowance.
constexpr std::size_t kWorkNameSuffix = 11;     // room "Num%sDefines" needs besides vectName
constexpr std::size_t kMismatchBuffer = 200;

// Relies on the type values running from 0 to 5 without a gap; a type added at either end needs
// the bounds moved with it.
bool validType(int32_t type) { return type >= kFirstType && type <= kLastType; }

int32_t refuse(BlockRecord *S, const char *message) {
    ssSetErrorStatus(S, message);
    return kRefused;
}

// The host's writer operation the call needs; a record without it (no
// code-generation host) writes nothing. Only the operation about to be called is
// required: a host may leave the others out.
const char *const kNoWriter = "The record has no code-generation writer operations";

// The pointer to member lets one lookup serve operations with different signatures. On null the
// message is already set, so callers only have to return the refusal.
template <typename Op>
const RecordExtension *writerFor(BlockRecord *S, Op RecordExtension::*op) {
    if (!S->extension || !(S->extension->*op)) {
        ssSetErrorStatus(S, kNoWriter);
        return nullptr;
    }
    return S->extension;
}

// One name/value record with its further arguments already read.
int32_t nameValue(BlockRecord *S, int32_t type, const char *name, const void *value,
                  int32_t dataTypeId, int32_t rows, int32_t columns) {
    if (!name || !*name) return refuse(S, "Invalid name passed to ssWriteKGXNameValuePair");
    if (!value) return refuse(S, "Invalid value passed to ssWriteKGXNameValuePair");
    // Id 0 is the only one accepted, which is why the writer call below can pass a literal 0.
    if (dataTypeId != 0) return refuse(S, "Invalid data type id passed to ssWriteKGXNameValuePair");
    if (rows <= 0 || columns <= 0)
        return refuse(S, "Invalid number of rows or columns passed to ssWriteKGXNameValuePair");
    const RecordExtension *ext = writerFor(S, &RecordExtension::writeNameValue);
    if (!ext) return kRefused;
    return ext->writeNameValue(ext->writerContext, type, name, value, 0, rows, columns);
}

}  // namespace

int32_t ssWriteKGXLine(BlockRecord *S, const char *text) {
    const RecordExtension *ext = writerFor(S, &RecordExtension::writeLine);
    if (!ext) return kRefused;
    return ext->writeLine(ext->writerContext, text);
}

int32_t ssWriteKGXNameValuePair(BlockRecord *S, int32_t type, const char *name,
                                const void *value, ...) {
    // The type decides which further arguments exist, so it has to be checked before any of them
    // is read.
    if (!validType(type))
        return refuse(S, "Invalid SSWRITE_VALUE_type passed to ssWriteKGXNameValuePair");
    int32_t dataTypeId = 0, rows = 1, columns = 1;
    va_list args;
    va_start(args, value);
    // Each case reads exactly what its type carries, in order, and leaves the rest at id 0 and 1 x
    // 1. Type 5 followed by 0, 2, 3 gives a 2 x 3 record; type 2 followed by 4 gives 4 x 1.
    switch (type) {
    case SSWRITE_VALUE_VECT_PTR:
        rows = va_arg(args, int32_t);
        break;
    case SSWRITE_VALUE_NUM:
        dataTypeId = va_arg(args, int32_t);
        break;
    case SSWRITE_VALUE_DTYPE_VECT:
        dataTypeId = va_arg(args, int32_t);
        rows = va_arg(args, int32_t);
        break;
    case SSWRITE_VALUE_DTYPE_2DMAT:
        dataTypeId = va_arg(args, int32_t);
        rows = va_arg(args, int32_t);
        columns = va_arg(args, int32_t);
        break;
    default:
        break;
    }
    va_end(args);
    return nameValue(S, type, name, value, dataTypeId, rows, columns);
}

int32_t ssWriteKGXParamSettings(BlockRecord *S, int32_t count, ...) {
    if (count <= 0) return kRefused;
    int32_t result = ssWriteKGXLine(S, "SFcnParamSettings {");
    if (result != kWritten) return result;

    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count && result == kWritten; ++i) {
        int32_t type = va_arg(args, int32_t);
        // The length of a group with an unknown type cannot be known, so the following groups
        // cannot be located and reading ends here.
        if (!validType(type)) {
            result = refuse(S, "Invalid SSWRITE_VALUE_type passed to ssWriteKGXParamSettings");
            break;
        }
        const char *name = va_arg(args, const char *);
        switch (type) {
        case SSWRITE_VALUE_NUM: {
            // The number arrives by value here, unlike in ssWriteKGXNameValuePair, so a local
            // supplies the address. It is valid only during the writer call.
            double number = va_arg(args, double);
            result = nameValue(S, type, name, &number, 0, 1, 1);
            break;
        }
        case SSWRITE_VALUE_VECT_PTR:
        case SSWRITE_VALUE_DTYPE_VECT: {
            const void *value = va_arg(args, const void *);
            int32_t rows = va_arg(args, int32_t);
            result = nameValue(S, type, name, value, 0, rows, 1);
            break;
        }
        case SSWRITE_VALUE_DTYPE_2DMAT: {
            const void *value = va_arg(args, const void *);
            int32_t rows = va_arg(args, int32_t);
            int32_t columns = va_arg(args, int32_t);
            result = nameValue(S, type, name, value, 0, rows, columns);
            break;
        }
        default: {
            const void *value = va_arg(args, const void *);
            result = nameValue(S, type, name, value, 0, 1, 1);
            break;
        }
        }
    }
    va_end(args);
    // The closing brace follows only when every group succeeded; a refused third group leaves the
    // opening line and two records without it.
    if (result != kWritten) return result;
    return ssWriteKGXLine(S, "}");
}

// For "PWork" with two elements of widths 2 and 3 this writes NumPWorkDefines = 2, then two
// PWorkDefine groups of name and width, and finally compares 2 + 3 = 5 with sizes.numPWork.
int32_t ssWriteKGXWorkVect(BlockRecord *S, const char *vectName, int32_t count, ...) {
    const PlxInt32Word *registered = nullptr;
    if (vectName && std::strlen(vectName) + kWorkNameSuffix <= kWorkNameBuffer) {
        if (std::strcmp(vectName, "RWork") == 0) registered = &S->sizes.numRWork;
        else if (std::strcmp(vectName, "IWork") == 0) registered = &S->sizes.numIWork;
        else if (std::strcmp(vectName, "PWork") == 0) registered = &S->sizes.numPWork;
    }
    if (!registered)
        return refuse(S, "Invalid work vector name (vectName) passed to ssWriteKGXWorkVect "
                         "(must be RWork, IWork, or PWork");
    if (count <= 0) return refuse(S, "nNames argument to ssWriteKGXWorkVect must be greater than 0");

    char name[kWorkNameBuffer];
    std::snprintf(name, sizeof name, "Num%sDefines", vectName);
    double number = count;
    int32_t result = nameValue(S, SSWRITE_VALUE_NUM, name, &number, 0, 1, 1);
    if (result != kWritten) return result;

    char open[kWorkNameBuffer];
    std::snprintf(open, sizeof open, "%sDefine {", vectName);
    // Wider than the widths it adds, so two of 2000000000 give 4000000000 instead of overflowing a
    // 32-bit sum.
    long long total = 0;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        const char *elementName = va_arg(args, const char *);
        int32_t width = va_arg(args, int32_t);
        double widthValue = width;
        // The chain stops at the first step that does not return 1, and result keeps that step's
        // value for the caller.
        if ((result = ssWriteKGXLine(S, open)) != kWritten ||
            (result = nameValue(S, SSWRITE_VALUE_QSTR, "Name", elementName, 0, 1, 1)) != kWritten ||
            (result = nameValue(S, SSWRITE_VALUE_NUM, "Width", &widthValue, 0, 1, 1)) != kWritten ||
            (result = ssWriteKGXLine(S, "}")) != kWritten)
            break;
        total += width;
    }
    va_end(args);
    if (result != kWritten) return result;

    // The sum is known only after the last group, so a mismatch is reported with all the groups
    // already written. The registered size must be set before this call.
    if (total != registered->value) {
        // Static because errorStatus is a plain pointer and the text has to outlive this function.
        // The buffer is shared, so a later mismatch overwrites it.
        static char mismatch[kMismatchBuffer];
        std::snprintf(mismatch, sizeof mismatch,
                      "Error in ssWriteKGXWorkVect.  The total number of %sDefines written to the "
                      ".kgx file (= %lld), should be equal to number of %s (= %d), registered in "
                      "mdlInitializeSizes",
                      vectName, total, vectName, static_cast<int>(registered->value));
        return refuse(S, mismatch);
    }
    return kWritten;
}

// A count of 0 returns 1 without looking for a writer.
int32_t ssWriteKGXParameters(BlockRecord *S, int32_t count, ...) {
    int32_t result = kWritten;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = va_arg(args, int32_t);
        if (type != SSWRITE_VALUE_DTYPE_VECT && type != SSWRITE_VALUE_DTYPE_2DMAT) {
            result = refuse(S, "Invalid SSWRITE_VALUE_type passed to ssWriteKGXParameters");
            break;
        }
        const char *name = va_arg(args, const char *);
        const char *text = va_arg(args, const char *);
        const double *value = va_arg(args, const double *);
        int32_t rows = va_arg(args, int32_t);
        // Columns are read for type 5 only; reading them for type 4 would consume the type of the
        // next group.
        int32_t columns = type == SSWRITE_VALUE_DTYPE_2DMAT ? va_arg(args, int32_t) : 1;
        if (!name || !*name || !value || rows <= 0 || columns <= 0) {
            result = refuse(S, "Invalid arguments passed to ssWriteKGXParameters");
            break;
        }
        const RecordExtension *ext = writerFor(S, &RecordExtension::writeParameter);
        if (!ext) {
            result = kRefused;
            break;
        }
        result = ext->writeParameter(ext->writerContext, type, name, text, value, 0, rows, columns);
        // Only 0 ends the loop. A result of 2 is replaced by that of the next group, so the caller
        // sees the last group's result.
        if (result == 0) break;
    }
    va_end(args);
    return result;
}
