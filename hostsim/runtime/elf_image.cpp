#include "hostsim/runtime/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace hostsim {

namespace {

// Bytes read at a time: the headers, symbols and names a check reads lie close together.
constexpr std::size_t kWindow = 64 * 1024;

}  // namespace

ElfImage::ElfImage(std::string path) : path_(std::move(path)) {
    // The 64-bit offsets also in a 32-bit process: a file may be larger than 2 GB.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (fd_ < 0) throw error("cannot open");
    struct stat64 st {};
    if (::fstat64(fd_, &st) != 0 || st.st_size < 0) {
        ::close(fd_);
        throw error("cannot read");
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    try {
        if (size_ < EI_NIDENT || bytes(0, SELFMAG) != std::string(ELFMAG, SELFMAG)) throw error("not an ELF file");
        elfClass_ = static_cast<unsigned char>(bytes(EI_CLASS, 1)[0]);
        byteOrder_ = static_cast<unsigned char>(bytes(EI_DATA, 1)[0]);
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

ElfImage::~ElfImage() { ::close(fd_); }

void ElfImage::copy(std::uint64_t offset, std::size_t count, void *out) const {
    require(offset, count);
    char *to = static_cast<char *>(out);
    while (count > 0) {
        if (offset < windowAt_ || offset - windowAt_ >= window_.size()) {
            // Move the window to offset and fill it (up to the end of the file).
            window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset)));
            windowAt_ = offset;
            std::size_t filled = 0;
            while (filled < window_.size()) {
                const ssize_t n = ::pread64(fd_, window_.data() + filled, window_.size() - filled,
                                            static_cast<off64_t>(offset + filled));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw error("cannot read");
                if (n == 0) throw error("truncated ELF file");  // cut short while it was read
                filled += static_cast<std::size_t>(n);
            }
        }
        const std::size_t from = static_cast<std::size_t>(offset - windowAt_);
        const std::size_t part = std::min(count, window_.size() - from);
        std::memcpy(to, window_.data() + from, part);
        to += part;
        offset += part;
        count -= part;
    }
}

}  // namespace hostsim
