// The one layer through which mendkit touches files and runs the extractor. The
// program's own build maps each call straight onto the standard library; the tests
// link a build of mendkit against a copy of this layer that fails a chosen call, to
// reach the failures a real file system does not produce on demand.
#pragma once

#include <cstddef>
#include <cstdio>

namespace mendkit::io {

// As std::fopen (modes r, w, a, each with + and b allowed): the stream, or null on
// failure. Only a regular file is opened: anything else (a pipe, a device, a folder)
// is refused with errno EINVAL (a pipe opened for writing that no one reads: ENXIO),
// and never waited on while the opening looks at it.
std::FILE *openFile(const char *path, const char *mode);

// As std::fseek: 0 on success.
int seekFile(std::FILE *stream, long offset, int origin);

// As std::ftell: the position, or -1 when it cannot be told.
long tellFile(std::FILE *stream);

// As std::fread / std::fwrite with an element size of 1: the bytes transferred.
std::size_t readFile(void *buffer, std::size_t count, std::FILE *stream);
std::size_t writeFile(const void *buffer, std::size_t count, std::FILE *stream);

// As std::fclose: 0 on success; the stream is released either way.
int closeFile(std::FILE *stream);

// As std::rename and std::remove: 0 on success. renameFile replaces an existing to.
int renameFile(const char *from, const char *to);
int removeFile(const char *path);

// Whether the file status of path can be obtained.
bool fileExists(const char *path);

// What path names, without following a link at its end.
enum class FileKind {
    missing,  // nothing (or its status cannot be obtained)
    regular,  // a regular file
    other,    // a link, a folder, a pipe, a device, ...
};
FileKind fileKind(const char *path);

// Runs command through the command interpreter and waits for it: 0 when it ran and
// exited with status 0, anything else otherwise.
int runCommand(const char *command);

}  // namespace mendkit::io
