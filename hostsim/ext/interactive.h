// The interactive session of veltrane ext: commands read line by line from a stream
// while the connection stays open.
//   set NAME VALUE     changes a parameter (sent with the next download)
//   download [NAME...] sends the named parameters, else those changed since the last
//                      download, else all of them
//   list               every parameter with its index and value, changed ones marked
//   help               the commands
//   close              closes the connection and ends the session (so does the end
//                      of the input)
// Blank lines and lines starting with '#' are passed over.
#pragma once

#include <istream>

#include "hostsim/ext/tuner.h"

namespace hostsim::ext {

// Runs commands until close or the end of the input, then closes. With prompt, a
// prompt precedes each command. True when every command and action succeeded.
bool runCommands(Tuner &tuner, std::istream &in, bool prompt);

}  // namespace hostsim::ext
