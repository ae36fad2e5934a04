// The temporary file, its flush to the disk, the rename.
#include "hostsim/kgx/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hostsim::kgx {

namespace {

// Temporary names tried before giving up (each is taken only if no file has it).
constexpr int kNameAttempts = 100;

std::string because(const std::string &what, int error) { return what + ": " + std::strerror(error); }

bool writeAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string writeWholeFile(const std::string &path, const std::string &text) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kNameAttempts; ++attempt) {
        temporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        // The mode before the umask, as for any new file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return because("cannot write " + path, errno);
    }
    if (fd < 0) return "cannot write " + path + ": no free temporary name beside it";

    std::string failure;
    if (!writeAll(fd, text))
        failure = because("cannot write " + path, errno);
    else if (::fsync(fd) != 0)
        failure = because("cannot write " + path + " to the disk", errno);
    if (::close(fd) != 0 && failure.empty()) failure = because("cannot write " + path, errno);
    if (failure.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        failure = because("cannot replace " + path, errno);
    if (!failure.empty()) ::unlink(temporary.c_str());
    return failure;
}

}  // namespace hostsim::kgx
