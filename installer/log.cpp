// The log is flushed after every message: the extractor appends to the same file
// between messages, and a run that is cut short still leaves every step it logged.
#include "installer/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/file_io.h"
#include "installer/installation.h"

namespace mendkit {

namespace {

const char *startName = "mendkit";
std::FILE *logFile = nullptr;  // null while the log is closed

}  // namespace

void setStartName(const char *name) { startName = name; }

bool openLog() {
    logFile = io::openFile(kLogPath, "a");
    return logFile != nullptr;
}

void closeLog() {
    if (logFile == nullptr) return;
    io::closeFile(logFile);
    logFile = nullptr;
}

void logMessage(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    if (logFile != nullptr) {
        io::writeFile(text.data(), text.size(), logFile);
        std::fflush(logFile);
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void exitWithError(ExitCode code) {
    logMessage("\n%s: Error %d\n", startName, static_cast<int>(code));
    closeLog();
    std::exit(kExitError);
}

}  // namespace mendkit
