// The calls behind the file layer: the standard library's and the system's own.
#include "installer/system_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace mendkit::system_io {

std::FILE *openFile(const char *path, const char *mode) { return std::fopen(path, mode); }

int seekFile(std::FILE *stream, long offset, int origin) { return std::fseek(stream, offset, origin); }

long tellFile(std::FILE *stream) { return std::ftell(stream); }

std::size_t readFile(void *buffer, std::size_t count, std::FILE *stream) {
    return std::fread(buffer, 1, count, stream);
}

std::size_t writeFile(const void *buffer, std::size_t count, std::FILE *stream) {
    return std::fwrite(buffer, 1, count, stream);
}

int closeFile(std::FILE *stream) { return std::fclose(stream); }

int renameFile(const char *from, const char *to) { return std::rename(from, to); }

int removeFile(const char *path) { return std::remove(path); }

bool fileExists(const char *path) {
    struct stat status;
    return stat(path, &status) == 0;
}

// std::system gives -1 when no interpreter could be started and otherwise the wait
// status, which is 0 only for a normal exit with status 0.
int runCommand(const char *command) { return std::system(command); }

}  // namespace mendkit::system_io
