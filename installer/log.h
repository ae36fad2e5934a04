// mendkit's log and its error exit. Every message goes both to "mendkit.log" and to
// the standard error stream; while the log is closed (the extractor is appending to
// it, or it could not be opened) messages go to the standard error stream alone.
#pragma once

#include "installer/installation.h"

namespace mendkit {

// The name the program was started under; it names the program in the error line.
void setStartName(const char *name);

// Opens the log for appending; false when it cannot be opened.
bool openLog();

// Closes the log if it is open.
void closeLog();

// Formats as std::printf does and writes the text to the log and to standard error.
void logMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Logs the error line with the start name and code, closes the log and ends the
// process with status kExitError.
[[noreturn]] void exitWithError(ExitCode code);

}  // namespace mendkit
