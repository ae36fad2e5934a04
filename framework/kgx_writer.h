// Code-generation record writers: the layer between a block's mdlKGX and the three
// writer operations the host places in the record's extension.
//
// Each returns 1 when everything was written, 0 when an argument was refused (the
// message is then in the error status), or the writer operation's own result when
// that was not 1. Each stops at the first failure; what was written stays written.
#pragma once

#include <cstdint>

#include "framework/record.h"

// Value types of a name/value record.
enum SSWRITE_VALUE_type : int32_t {
    SSWRITE_VALUE_PTR = 0,         // pointer; 1 x 1
    SSWRITE_VALUE_QSTR = 1,        // pointer to text; 1 x 1
    SSWRITE_VALUE_VECT_PTR = 2,    // pointer, rows; rows x 1
    SSWRITE_VALUE_NUM = 3,         // pointer to a double, data type id; 1 x 1
    SSWRITE_VALUE_DTYPE_VECT = 4,  // pointer to doubles, data type id, rows; rows x 1
    SSWRITE_VALUE_DTYPE_2DMAT = 5, // pointer to doubles, data type id, rows, columns
};

// One line of the code-generation file, through the extension's writeLine.
int32_t ssWriteKGXLine(BlockRecord *S, const char *text);

// One name/value record. Further arguments by type: 2: rows (int); 3: data type
// id (int); 4: data type id, rows; 5: data type id, rows, columns.
int32_t ssWriteKGXNameValuePair(BlockRecord *S, int32_t type, const char *name,
                                const void *value, ...);

// A parameter-settings record of count groups: type, name, then by type 0/1: value
// pointer; 2: pointer, rows; 3: the number (double, by value); 4: pointer to
// doubles, element count; 5: pointer to doubles, rows, columns.
int32_t ssWriteKGXParamSettings(BlockRecord *S, int32_t count, ...);

// A work-vector description: vectName "RWork", "IWork" or "PWork", then count pairs
// of element name (text) and width (int). The widths must add up to the registered
// length of that work vector.
int32_t ssWriteKGXWorkVect(BlockRecord *S, const char *vectName, int32_t count, ...);

// Parameter records through writeParameter: count groups of type (4 or 5), name,
// text, pointer to doubles, rows, and for type 5 columns. Goes on after any nonzero
// writer result.
int32_t ssWriteKGXParameters(BlockRecord *S, int32_t count, ...);
