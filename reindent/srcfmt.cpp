// The srcfmt command: re-indents C source files in place from the host's command
// line, optionally removing their comments.
//
// Each file is rewritten through indentSource into "<name>~" beside it, which then
// takes the file's name in one rename: at every moment the name holds either the old
// text or the whole new one. Only regular files are read and written, and "<name>~"
// is opened without following a link, so that neither a device, a pipe nor a link
// planted at either name is written through. The temporary file is locked from
// before it is emptied until after the rename, so a second run on the same file at
// the same time is refused instead of writing into the first one's work. A file that
// has changed since it was read is not replaced, so that nothing written to it
// meanwhile is lost. Files are handled one after the other, each complete before the
// next is opened. Every failure ends the whole command through plxErrMsgTxt (which
// does not return), so each error path closes what it opened before it reports; what
// is left on disk then is described at each check.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/hx.h"
#include "reindent/copy_bytes.h"
#include "reindent/indent.h"

namespace {

constexpr std::size_t kNameSize = 256;          // file names: at most 255 characters, or refused
constexpr std::size_t kTempSize = kNameSize + 1;  // the name, "~" and the terminator
constexpr std::size_t kMessageSize = 1024;      // fits the longest message: names are limited
// A name refused for its length is quoted up to this many characters less one, which
// leaves the message room for the rest of its text.
constexpr std::size_t kQuotedNameSize = 512;
// The streams' buffers: large, so that reading the blocks and writing the lines
// cost few system calls.
constexpr std::size_t kReadBufferSize = 1 << 18;
constexpr std::size_t kWriteBufferSize = 1 << 17;
constexpr char kStripOption[] = "-nocomments";
constexpr char kTempSuffix = '~';
// The temporary file is its owner's alone until the text is complete; then it takes
// the original's permissions.
constexpr mode_t kTempMode = 0600;

constexpr char kOpenFailed[] = "%s: error opening '%s': %s";
constexpr char kCreateFailed[] = "%s: error creating '%s': %s";
constexpr char kWriteFailed[] = "%s: error writing '%s': %s";
constexpr char kReadFailed[] = "%s: error reading '%s': %s";

// Shared by every call in the process, like indentSource's buffers.
char fileName[kNameSize];
char tempName[kTempSize];
char commandName[kNameSize];
char quotedName[kQuotedNameSize];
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

// Reports a failure about one file, for the reason given.
[[noreturn]] void fail(const char *format, const char *name, const char *reason) {
    std::snprintf(message, sizeof message, format, command(), name, reason);
    plxErrMsgTxt(message);
    __builtin_unreachable();
}

// The same, for the errno of the failing operation.
[[noreturn]] void fail(const char *format, const char *name, int error) {
    fail(format, name, std::strerror(error));
}

// Why a name of the given type is not a file srcfmt reads or writes.
const char *notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISLNK(mode)) return "Is a symbolic link";
    return "Not a regular file";
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether fileName is no longer the file that was read, as `read` found it when it
// was opened: another file, or the same one with another size or modification time.
bool changedSince(const struct stat &read) {
    struct stat now;
    return stat(fileName, &now) != 0 || !sameFile(now, read) || now.st_size != read.st_size ||
           now.st_mtim.tv_sec != read.st_mtim.tv_sec || now.st_mtim.tv_nsec != read.st_mtim.tv_nsec;
}

// Opens fileName for reading; `status` receives its file status. The name is
// examined before it is opened, so that no device is opened and no pipe waited on.
// Nothing has changed after any failure here.
FILE *openSource(struct stat &status) {
    if (stat(fileName, &status) != 0) fail(kOpenFailed, fileName, errno);
    if (!S_ISREG(status.st_mode)) fail(kOpenFailed, fileName, notRegular(status.st_mode));
    const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(kOpenFailed, fileName, errno);
    // Whatever the name held a moment ago, what was opened must be a regular file.
    const char *refused = nullptr;
    if (fstat(fd, &status) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        refused = notRegular(status.st_mode);
    FILE *source = refused ? nullptr : fdopen(fd, "r");
    if (!source) {
        if (!refused) refused = std::strerror(errno);
        close(fd);
        fail(kOpenFailed, fileName, refused);
    }
    std::setvbuf(source, readBuffer, _IOFBF, sizeof readBuffer);
    return source;
}

// Refuses the temporary file: closes what is open, then reports why.
[[noreturn]] void refuseTemp(FILE *source, int fd, const char *reason) {
    if (fd >= 0) close(fd);
    std::fclose(source);
    fail(kCreateFailed, tempName, reason);
}

// Opens tempName for writing, locked and emptied, and returns its descriptor; closes
// `source` before any failure is reported. An existing regular file of that name (left
// by a failed run) is reused; anything else there is refused. Nothing has changed
// after any failure here: the file is emptied only once it is known to be ours.
int openTemp(FILE *source, const struct stat &sourceStatus) {
    struct stat status;
    if (lstat(tempName, &status) == 0 && !S_ISREG(status.st_mode))
        refuseTemp(source, -1, notRegular(status.st_mode));
    const int fd = open(tempName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kTempMode);
    // ELOOP: a link put there since the look above.
    if (fd < 0) refuseTemp(source, -1, errno == ELOOP ? notRegular(S_IFLNK) : std::strerror(errno));
    if (fstat(fd, &status) != 0) refuseTemp(source, fd, std::strerror(errno));
    if (!S_ISREG(status.st_mode)) refuseTemp(source, fd, notRegular(status.st_mode));
    // A second name of the file itself, or of any other file: emptying it would empty
    // that file.
    if (sameFile(status, sourceStatus)) refuseTemp(source, fd, "Is a link to the file itself");
    if (status.st_nlink > 1) refuseTemp(source, fd, "Is a hard link to another file");

    // Another run holds the lock while it works on the file. A run that has just
    // finished has moved the locked file to the file's name: what was opened is then
    // no longer the temporary file, and must not be touched either.
    constexpr char kLocked[] = "Locked by another run";
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        refuseTemp(source, fd, errno == EWOULDBLOCK ? kLocked : std::strerror(errno));
    struct stat named;
    if (lstat(tempName, &named) != 0 || !sameFile(named, status)) refuseTemp(source, fd, kLocked);

    // A file left by an earlier run may be readable by others, and must be ours to
    // give the original's permissions to in the end.
    if (fchmod(fd, kTempMode) != 0 || ftruncate(fd, 0) != 0) refuseTemp(source, fd, std::strerror(errno));
    return fd;
}

// The permission bits for the re-indented file: the original's, narrowed where the
// original's owner or group could not be kept, since people then move to another of
// the three classes: nobody gains a right they had no class to hold on the original.
mode_t keptMode(mode_t original, bool ownerKept, bool groupKept) {
    mode_t user = (original >> 6) & 7, group = (original >> 3) & 7, other = original & 7;
    mode_t special = original & (S_ISUID | S_ISGID | S_ISVTX);
    if (!groupKept) {
        // The new group's members had the old other rights or the old group rights;
        // the old group's members are now others.
        group = other = group & other;
        special &= ~S_ISGID;
    }
    if (!ownerKept) {
        // The old owner is now in the group or among the others.
        group &= user;
        other &= user;
        special &= ~S_ISUID;
    }
    return special | (user << 6) | (group << 3) | other;
}

// Gives the temporary file the original's owner and group where the system allows
// (an ordinary user cannot give a file away) and its permission bits; returns 0, or
// the errno of a failure.
int takeOriginalsAttributes(int fd, const struct stat &original) {
    struct stat now;
    if (fstat(fd, &now) != 0) return errno;
    bool ownerKept = now.st_uid == original.st_uid;
    bool groupKept = now.st_gid == original.st_gid;
    if (!ownerKept || !groupKept) {
        if (fchown(fd, original.st_uid, original.st_gid) == 0) {
            ownerKept = groupKept = true;
        } else if (errno != EPERM) {
            return errno;
        } else if (!groupKept) {
            groupKept = fchown(fd, static_cast<uid_t>(-1), original.st_gid) == 0;
            if (!groupKept && errno != EPERM) return errno;
        }
    }
    if (fchmod(fd, keptMode(original.st_mode, ownerKept, groupKept)) != 0) return errno;
    return 0;
}

// Room on disk for the new text, taken before it is written. When a rename replaces
// a file, ext4 allocates the blocks of the new one it has not allocated yet and starts
// writing them at once, which costs about a third of the whole run on a large file;
// blocks taken beforehand leave it nothing to do. The text is rarely much longer than
// the original. Without the room (no space, or a file system without it) the run
// only takes that time, so a refusal is no error (past a file-size limit, too, where
// the room is refused with the signal ignored as for any write).
// A small file costs the rename little, and the room less than it saves only from
// about this size on. Returns whether room was taken.
bool reserveRoom(int fd, off_t originalSize) {
    constexpr off_t kWorthRoom = 1 << 20;
    constexpr off_t kSlack = 64 * 1024;
    // fallocate, not posix_fallocate, which writes the room out where the file system
    // cannot reserve it.
    return originalSize >= kWorthRoom && fallocate(fd, 0, 0, originalSize + originalSize / 4 + kSlack) == 0;
}

// The temporary file cut at the end of what was written, past the room reserved.
int cutAtWritten(int fd) {
    const off_t written = lseek(fd, 0, SEEK_CUR);
    return written >= 0 && ftruncate(fd, written) == 0 ? 0 : errno;
}

// Re-indents fileName in place through tempName.
void reindentFile(bool strip) {
    std::snprintf(tempName, sizeof tempName, "%s%c", fileName, kTempSuffix);

    struct stat original;
    FILE *source = openSource(original);
    const int fd = openTemp(source, original);

    // The lock lives as long as any descriptor of the open file: this one holds it
    // past the closing of the stream, until the rename is done.
    const int locked = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE *temp = locked >= 0 ? fdopen(fd, "w") : nullptr;
    if (!temp) {
        // Nothing changed but the temporary file, now empty.
        const int error = errno;
        if (locked >= 0) close(locked);
        refuseTemp(source, fd, std::strerror(error));
    }
    std::setvbuf(temp, writeBuffer, _IOFBF, sizeof writeBuffer);

    // Beyond a file-size limit a write fails with EFBIG, reported like any other
    // write failure, instead of the signal ending the host.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    const bool reserved = reserveRoom(fd, original.st_size);

    int result = indentSource(source, temp, strip);
    int error = errno;
    std::fclose(source);
    // Closing the temporary file completes its writing.
    if (std::fclose(temp) != 0 && result == INDENT_OK) {
        result = INDENT_WRITE_FAILED;
        error = errno;
    }
    // The descriptor shares the stream's file offset: the end of what was written.
    if (const int cutError = reserved ? cutAtWritten(locked) : 0; cutError != 0 && result == INDENT_OK) {
        result = INDENT_WRITE_FAILED;
        error = cutError;
    }
    sigaction(SIGXFSZ, &previous, nullptr);
    if (result == INDENT_OK && (error = takeOriginalsAttributes(locked, original)) != 0)
        result = INDENT_WRITE_FAILED;

    // Text written to the file since it was opened would be lost with it: the file
    // is left as it now is, and the temporary file goes. A file cut short while it
    // was read fails to be read, for that change.
    if ((result == INDENT_OK || result == INDENT_READ_FAILED) && changedSince(original)) {
        const bool removed = unlink(tempName) == 0;
        error = errno;
        close(locked);
        if (!removed) {
            std::snprintf(message, sizeof message,
                          "%s: '%s' changed while it was being re-indented; nothing was replaced, but '%s' "
                          "remains: %s",
                          command(), fileName, tempName, std::strerror(error));
            plxErrMsgTxt(message);
        }
        std::snprintf(message, sizeof message, "%s: '%s' changed while it was being re-indented; nothing was replaced",
                      command(), fileName);
        plxErrMsgTxt(message);
    }

    // The rename stays the last step: until it is done the file is unchanged.
    const bool renamed = result == INDENT_OK && std::rename(tempName, fileName) == 0;
    if (result == INDENT_OK && !renamed) error = errno;
    close(locked);

    // The file is unchanged; the temporary file keeps the lines written before (all
    // of them when only its attributes could not be set).
    if (result == INDENT_WRITE_FAILED) fail(kWriteFailed, tempName, error);
    if (result == INDENT_READ_FAILED) fail(kReadFailed, fileName, error);
    if (!renamed) {
        // The file is unchanged; its re-indented text is in the temporary file.
        std::snprintf(message, sizeof message, "%s: error renaming '%s' to '%s': %s", command(),
                      tempName, fileName, std::strerror(error));
        plxErrMsgTxt(message);
    }
}

}  // namespace

extern "C" void plxFunction(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    (void)plhs;
    if (nlhs > 0 || nrhs < 1) usage();

    bool strip = false;
    for (int i = 0; i < nrhs; ++i) {
        // The fetch reports a cut text, and an argument that is no text, which it
        // leaves empty.
        const bool cut = hxGetString(prhs[i], fileName, kNameSize) != 0 && std::strlen(fileName) == kNameSize - 1;
        fileName[kNameSize - 1] = '\0';
        if (i == 0 && std::strcmp(fileName, kStripOption) == 0) {
            if (nrhs == 1) usage();
            strip = true;
            continue;
        }
        // The first 255 characters of a longer name name another file, if any: the
        // name is refused before anything is opened, so nothing has changed.
        if (cut) {
            hxGetString(prhs[i], quotedName, kQuotedNameSize);
            fail(kOpenFailed, quotedName, ENAMETOOLONG);
        }
        reindentFile(strip);
    }
}
