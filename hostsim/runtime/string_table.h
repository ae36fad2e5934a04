// Reads a plug-in's string table (the .plxstrings section) from its ELF file,
// without loading it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

// The NUL-terminated entries of the section, in order. Throws std::runtime_error
// when the file cannot be read, is not ELF, or has no string table.
std::vector<std::string> readStringTable(const std::string &path);

}  // namespace hostsim
