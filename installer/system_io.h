// The calls behind the file layer: what mendkit::io does in the shipped program, and
// what the tests' failing layer does for every call it lets through. Signatures and
// contracts are those of file_io.h.
#pragma once

#include <cstddef>
#include <cstdio>

#include "installer/file_io.h"

namespace mendkit::system_io {

std::FILE *openFile(const char *path, const char *mode);
int seekFile(std::FILE *stream, long offset, int origin);
long tellFile(std::FILE *stream);
std::size_t readFile(void *buffer, std::size_t count, std::FILE *stream);
std::size_t writeFile(const void *buffer, std::size_t count, std::FILE *stream);
int closeFile(std::FILE *stream);
int renameFile(const char *from, const char *to);
int removeFile(const char *path);
bool fileExists(const char *path);
io::FileKind fileKind(const char *path);
int runCommand(const char *command);

}  // namespace mendkit::system_io
