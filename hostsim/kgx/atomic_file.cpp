// The file is written unnamed (O_TMPFILE) in the target's folder, flushed to the disk,
// then given the target's name: linked straight at it when there is no file there,
// else linked at a temporary name and renamed over it, so that the name holds the old
// file or the whole new one. A process killed while it writes leaves nothing behind.
// Where the file system makes no unnamed files, the file is written under a temporary
// name; such a name, and one left by a process killed between its link and its rename,
// holds the process id, and every write removes the ones of processes that are gone.
#include "hostsim/kgx/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "hostsim/runtime/user_text.h"

namespace hostsim::kgx {

namespace {

// Temporary names tried before giving up (each is taken only if no file has it).
constexpr int kNameAttempts = 100;
constexpr const char *kTemporaryMark = ".tmp";  // FILE.tmp<pid>-<attempt>
constexpr mode_t kNewFileMode = 0666;           // before the umask, as for any new file

std::string because(const std::string &what, int error) { return what + ": " + std::strerror(error); }

std::string temporaryName(const std::string &path, int attempt) {
    return path + kTemporaryMark + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

// The process id in the name of one of path's temporary files (base.tmp<pid>-<n>).
std::optional<pid_t> temporaryOwner(const std::string &base, std::string_view name) {
    const std::string lead = base + kTemporaryMark;
    if (!name.starts_with(lead)) return std::nullopt;
    name.remove_prefix(lead.size());
    pid_t pid = 0;
    unsigned attempt = 0;
    const char *end = name.data() + name.size();
    auto [afterPid, e1] = std::from_chars(name.data(), end, pid);
    if (e1 != std::errc() || afterPid == end || *afterPid != '-' || pid <= 0) return std::nullopt;
    auto [afterAttempt, e2] = std::from_chars(afterPid + 1, end, attempt);
    if (e2 != std::errc() || afterAttempt != end) return std::nullopt;
    return pid;
}

// Removes the temporary files of path left by processes that no longer run.
void removeStaleTemporaries(const std::string &folder, const std::string &base) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return;  // the write itself says what is wrong with the folder
    while (const dirent *entry = ::readdir(dir)) {
        const std::optional<pid_t> owner = temporaryOwner(base, entry->d_name);
        if (owner && *owner != ::getpid() && ::kill(*owner, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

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

// The text into fd and onto the disk; the failure text, or empty.
std::string fill(int fd, const std::string &path, const std::string &text) {
    if (!writeAll(fd, text)) return because("cannot write " + quotedText(path, ""), errno);
    if (::fsync(fd) != 0) return because("cannot write " + quotedText(path, "") + " to the disk", errno);
    return {};
}

// A new temporary name for the file, made by make(name) (which returns 0 or -1 with
// errno EEXIST when the name is taken); empty with errno set when none could be made.
template <typename Make>
std::string takeTemporaryName(const std::string &path, Make make) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = temporaryName(path, attempt);
        if (make(name) == 0) return name;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// The whole file under a temporary name, renamed over path.
std::string writeNamed(const std::string &path, const std::string &text) {
    int fd = -1;
    const std::string temporary = takeTemporaryName(path, [&](const std::string &name) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        return fd < 0 ? -1 : 0;
    });
    if (temporary.empty())
        return errno == EEXIST ? "cannot write " + quotedText(path, "") + ": no free temporary name beside it"
                               : because("cannot write " + quotedText(path, ""), errno);
    std::string failure = fill(fd, path, text);
    if (::close(fd) != 0 && failure.empty()) failure = because("cannot write " + quotedText(path, ""), errno);
    if (failure.empty() && std::rename(temporary.c_str(), path.c_str()) != 0)
        failure = because("cannot replace " + quotedText(path, ""), errno);
    if (!failure.empty()) ::unlink(temporary.c_str());
    return failure;
}

// The unnamed file fd, written and flushed, given path's name. Returns false with
// errno set when it cannot be linked at all (the caller then writes a named file).
bool linkUnnamed(int fd, const std::string &path, std::string &failure) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    auto linkAt = [&](const std::string &name) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (linkAt(path) == 0) return true;
    if (errno != EEXIST) return false;
    const std::string temporary = takeTemporaryName(path, linkAt);
    if (temporary.empty()) return false;
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = because("cannot replace " + quotedText(path, ""), errno);
        ::unlink(temporary.c_str());
    }
    return true;
}

}  // namespace

std::string writeWholeFile(const std::string &path, const std::string &text) {
    const std::filesystem::path p(path);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    removeStaleTemporaries(folder, p.filename().string());

    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        // Only a file system without unnamed files (or a kernel without them) falls
        // back; any other failure is the folder's, and a named file would meet it too.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return because("cannot write " + quotedText(path, ""), errno);
        return writeNamed(path, text);
    }
    std::string failure = fill(fd, path, text);
    const bool linked = failure.empty() && linkUnnamed(fd, path, failure);
    ::close(fd);  // after its fsync: closing loses nothing of the file
    if (failure.empty() && !linked) return writeNamed(path, text);
    return failure;
}

}  // namespace hostsim::kgx
