// What the loader checks in a plug-in's file before it asks the system to map it: a
// file the system's loader would fault on (one cut short, or built for another
// machine), or whose plxFunction is not code, is reported as an error instead.
#pragma once

#include <string>

namespace hostsim {

// Checks that the file at path is an ELF shared object of this process's class and
// machine, whole to the end of every segment and section it declares, whose dynamic
// symbol table defines plxFunction as a function in executable code. Throws
// LoadError when it is not, with the text `veltrane info` gives for the same damage:
// "<path>: truncated ELF file", "<path> is not a plug-in: it exports no plxFunction".
void checkPluginFile(const std::string &path);

}  // namespace hostsim
