// A file layer for the test build mendkit_faults: every call does what the shipped
// layer does (system_io), except the one named by the environment variable
// MENDKIT_FAULT, "OPERATION PATH N", which fails on the N-th call of OPERATION on PATH
// (counted from 1). OPERATION is open, seek, tell, read, write, close, rename or
// remove; a failing read or write transfers one byte fewer than asked, a failing
// close still closes, and both renames count as rename, by the path they rename from.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "installer/file_io.h"
#include "installer/system_io.h"

namespace mendkit::io {

namespace {

struct Fault {
    std::string operation;
    std::string path;
    int callNumber = 0;
    int calls = 0;
};

Fault &fault() {
    static Fault chosen = [] {
        Fault f;
        const char *wanted = std::getenv("MENDKIT_FAULT");
        if (wanted == nullptr) return f;
        std::istringstream words(wanted);
        if (!(words >> f.operation >> f.path >> f.callNumber) || f.callNumber < 1) {
            std::fprintf(stderr, "MENDKIT_FAULT must read \"OPERATION PATH N\", not \"%s\"\n", wanted);
            std::exit(70);
        }
        return f;
    }();
    return chosen;
}

// The path each open stream was opened with.
std::map<std::FILE *, std::string> &streamPaths() {
    static std::map<std::FILE *, std::string> paths;
    return paths;
}

bool strikes(const char *operation, const std::string &path) {
    Fault &f = fault();
    if (f.operation != operation || f.path != path) return false;
    return ++f.calls == f.callNumber;
}

bool strikes(const char *operation, std::FILE *stream) {
    const auto found = streamPaths().find(stream);
    return found != streamPaths().end() && strikes(operation, found->second);
}

}  // namespace

std::FILE *openFile(const char *path, const char *mode) {
    if (strikes("open", path)) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE *stream = system_io::openFile(path, mode);
    if (stream != nullptr) streamPaths()[stream] = path;
    return stream;
}

int seekFile(std::FILE *stream, long offset, int origin) {
    if (strikes("seek", stream)) {
        errno = EIO;
        return -1;
    }
    return system_io::seekFile(stream, offset, origin);
}

long tellFile(std::FILE *stream) {
    if (strikes("tell", stream)) {
        errno = EOVERFLOW;
        return -1;
    }
    return system_io::tellFile(stream);
}

std::size_t readFile(void *buffer, std::size_t count, std::FILE *stream) {
    if (strikes("read", stream) && count > 0) --count;
    return system_io::readFile(buffer, count, stream);
}

std::size_t writeFile(const void *buffer, std::size_t count, std::FILE *stream) {
    if (strikes("write", stream) && count > 0) --count;
    return system_io::writeFile(buffer, count, stream);
}

int closeFile(std::FILE *stream) {
    const bool fails = strikes("close", stream);
    streamPaths().erase(stream);
    const int result = system_io::closeFile(stream);
    return fails ? EOF : result;
}

int renameFile(const char *from, const char *to) {
    if (strikes("rename", from)) {
        errno = EACCES;
        return -1;
    }
    return system_io::renameFile(from, to);
}

int removeFile(const char *path) {
    if (strikes("remove", path)) {
        errno = EACCES;
        return -1;
    }
    return system_io::removeFile(path);
}

bool fileExists(const char *path) { return system_io::fileExists(path); }

FileKind fileKind(const char *path) { return system_io::fileKind(path); }

int runCommand(const char *command) { return system_io::runCommand(command); }

}  // namespace mendkit::io
