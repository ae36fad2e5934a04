// The calls behind the file layer: the standard library's and the system's own.
#include "installer/system_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mendkit::system_io {

std::FILE *openFile(const char *path, const char *mode) {
    int flags = 0;
    switch (mode[0]) {
    case 'r':
        break;
    case 'w':
        flags = O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    flags |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    // Opening a pipe without waiting returns at once; what was opened is then looked
    // at before anything is read or written.
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    std::FILE *stream = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
    if (stream == nullptr) close(fd);
    return stream;
}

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

io::FileKind fileKind(const char *path) {
    struct stat status;
    if (lstat(path, &status) != 0) return io::FileKind::missing;
    return S_ISREG(status.st_mode) ? io::FileKind::regular : io::FileKind::other;
}

// std::system gives -1 when no interpreter could be started and otherwise the wait
// status, which is 0 only for a normal exit with status 0.
int runCommand(const char *command) { return std::system(command); }

}  // namespace mendkit::system_io
