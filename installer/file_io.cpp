// The file layer of the shipped program: every call goes straight to the system.
#include "installer/file_io.h"

#include "installer/system_io.h"

namespace mendkit::io {

std::FILE *openFile(const char *path, const char *mode) { return system_io::openFile(path, mode); }

int seekFile(std::FILE *stream, long offset, int origin) {
    return system_io::seekFile(stream, offset, origin);
}

long tellFile(std::FILE *stream) { return system_io::tellFile(stream); }

std::size_t readFile(void *buffer, std::size_t count, std::FILE *stream) {
    return system_io::readFile(buffer, count, stream);
}

// A full count may only mean the bytes reached the stream's buffer, so writeRegions also checks
// closeFile.
std::size_t writeFile(const void *buffer, std::size_t count, std::FILE *stream) {
    return system_io::writeFile(buffer, count, stream);
}

int closeFile(std::FILE *stream) { return system_io::closeFile(stream); }

// updateHostExecutable reads errno right after a failed rename, so nothing here may disturb it.
int renameFile(const char *from, const char *to) { return system_io::renameFile(from, to); }

int removeFile(const char *path) { return system_io::removeFile(path); }

// Follows links, unlike fileKind: a dangling link does not exist here but is FileKind::other
// there.
bool fileExists(const char *path) { return system_io::fileExists(path); }

FileKind fileKind(const char *path) { return system_io::fileKind(path); }

// The result is a raw wait status, not an exit code, so callers only compare it with 0.
int runCommand(const char *command) { return system_io::runCommand(command); }

}  // namespace mendkit::io
