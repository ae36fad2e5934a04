// The srcfmt command: re-indents C source files in place from the host's command
// line, optionally removing their comments.
//
// Each file is rewritten through indentSource into "<name>~" beside it; then the
// file is deleted and the temporary file takes its name. Files are handled one
// after the other, each complete before the next is opened. Every failure ends the
// whole command through plxErrMsgTxt (which does not return), so each error path
// closes what it opened before it reports; what is left on disk then is described
// at each check.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/hx.h"
#include "reindent/copy_bytes.h"
#include "reindent/indent.h"

namespace {

constexpr std::size_t kNameSize = 256;          // file names: at most 255 characters used
constexpr std::size_t kTempSize = kNameSize + 1;  // the name, "~" and the terminator
constexpr std::size_t kMessageSize = 1024;      // fits the longest message: names are limited
// The streams' buffers: large, so that reading the blocks and writing the lines
// cost few system calls.
constexpr std::size_t kReadBufferSize = 1 << 18;
constexpr std::size_t kWriteBufferSize = 1 << 17;
constexpr char kStripOption[] = "-nocomments";
constexpr char kTempSuffix = '~';

// Shared by every call in the process, like indentSource's buffers.
char fileName[kNameSize];
char tempName[kTempSize];
char commandName[kNameSize];
char message[kMessageSize];
// Aligned as the blocks copied out of them are.
alignas(reindent::kCopyAlignment) char readBuffer[kReadBufferSize];
alignas(reindent::kCopyAlignment) char writeBuffer[kWriteBufferSize];

// The command is named after its own source file: the base name of this file, cut
// at its last '.'.
const char *command() {
    const char *path = __FILE__;
    const char *base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    std::snprintf(commandName, sizeof commandName, "%s", base);
    if (char *dot = std::strrchr(commandName, '.')) *dot = '\0';
    return commandName;
}

[[noreturn]] void usage() {
    std::snprintf(message, sizeof message,
                  "Usage: %s [-nocomments] <FileToIndent1> ... <FileToIndentN>", command());
    plxErrMsgTxt(message);
    __builtin_unreachable();
}

// Reports a failure about one file; `error` is the errno of the failing operation.
[[noreturn]] void fail(const char *format, const char *name, int error) {
    std::snprintf(message, sizeof message, format, command(), name, std::strerror(error));
    plxErrMsgTxt(message);
    __builtin_unreachable();
}

// Re-indents fileName in place through tempName.
void reindentFile(bool strip) {
    std::snprintf(tempName, sizeof tempName, "%s%c", fileName, kTempSuffix);

    FILE *source = std::fopen(fileName, "r");
    if (!source) fail("%s: error opening '%s': %s", fileName, errno);  // nothing changed
    std::setvbuf(source, readBuffer, _IOFBF, sizeof readBuffer);

    FILE *temp = std::fopen(tempName, "w");
    if (!temp) {
        int error = errno;
        std::fclose(source);
        fail("%s: error creating '%s': %s", tempName, error);  // nothing changed
    }
    std::setvbuf(temp, writeBuffer, _IOFBF, sizeof writeBuffer);

    int result = indentSource(source, temp, strip);
    int error = errno;
    std::fclose(source);
    // Closing the temporary file completes its writing.
    if (std::fclose(temp) != 0 && result == INDENT_OK) {
        result = INDENT_WRITE_FAILED;
        error = errno;
    }

    // The file is unchanged; the temporary file keeps the lines written before.
    if (result == INDENT_WRITE_FAILED) fail("%s: error writing '%s': %s", tempName, error);
    if (result == INDENT_READ_FAILED) fail("%s: error reading '%s': %s", fileName, error);

    // The file is unchanged; the temporary file holds the complete text.
    if (std::remove(fileName) != 0) fail("%s: error deleting '%s': %s", fileName, errno);

    if (std::rename(tempName, fileName) != 0) {
        // The file is gone; its re-indented text is in the temporary file.
        const char *reason = std::strerror(errno);  // before anything else may touch errno
        std::snprintf(message, sizeof message, "%s: error renaming '%s' to '%s': %s", command(),
                      tempName, fileName, reason);
        plxErrMsgTxt(message);
    }
}

}  // namespace

extern "C" void plxFunction(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    (void)plhs;
    if (nlhs > 0 || nrhs < 1) usage();

    bool strip = false;
    for (int i = 0; i < nrhs; ++i) {
        hxGetString(prhs[i], fileName, kNameSize);
        fileName[kNameSize - 1] = '\0';
        if (i == 0 && std::strcmp(fileName, kStripOption) == 0) {
            if (nrhs == 1) usage();
            strip = true;
            continue;
        }
        reindentFile(strip);
    }
}
