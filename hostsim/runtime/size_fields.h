// The names of the 38 size fields of a block record, as the size column of a
// command-line call returns them: the record's own names, and "sizeFieldN" for the
// host fields that have none.
#pragma once

#include <ostream>
#include <string>

#include "host/hx.h"

namespace hostsim {

std::string sizeFieldName(int index);

// The column one field a line, "<index> <name> <value>"; false (nothing written)
// when the array is not a numeric column of 38 values.
bool writeSizeColumn(std::ostream &out, const hxArray *column);

}  // namespace hostsim
