// A regular file's bytes mapped read-only from the system's page cache, for the
// threaded re-indenter: reading a large file into fresh memory costs the kernel as
// much time clearing the new pages and copying into them as the re-indenting takes.
//
// Another program may cut the file short while it is mapped, and a page may fail to
// come in from the disk; touching such a page would end the whole process with
// SIGBUS. While a mapping lives that fault is caught: from the faulting page on, the
// mapping reads as zeros, and cut() says so, which the reader reports as a failed
// read. One file is mapped at a time in a process; while one is, another mapping
// finds bytes() null, and its file is read instead.
#pragma once

#include <cstddef>

namespace reindent {

class MappedFile {
public:
    // The first `size` bytes of the open file `fd`; bytes() null when they cannot be
    // mapped (or size is 0).
    MappedFile(int fd, std::size_t size);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const unsigned char *bytes() const { return bytes_; }
    // A page of the mapping could not be read since it was made: the bytes from it
    // on read as zeros.
    bool cut() const;

private:
    void *map_ = nullptr;
    std::size_t length_ = 0;  // whole pages
    const unsigned char *bytes_ = nullptr;
};

}  // namespace reindent
