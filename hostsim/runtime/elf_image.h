// A plug-in's file as ELF, read through bounds-checked views and never mapped, so that
// a file that is cut short or damaged cannot fault the process that examines it. Only
// the bytes asked for are read (through a small window), so a huge file costs no more
// memory than a small one. What `veltrane info` reads and what the loader checks
// before it maps a file go through these views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

class ElfImage {
public:
    // Opens the file at path and reads its identification. Throws std::runtime_error
    // "<path>: cannot open" or "<path>: not an ELF file".
    explicit ElfImage(std::string path);
    ~ElfImage();
    ElfImage(const ElfImage &) = delete;
    ElfImage &operator=(const ElfImage &) = delete;

    const std::string &path() const { return path_; }
    std::uint64_t size() const { return size_; }
    // The identification byte EI_CLASS: ELFCLASS32, ELFCLASS64 or anything else.
    unsigned char elfClass() const { return elfClass_; }
    unsigned char byteOrder() const { return byteOrder_; }  // EI_DATA

    // The failure "<path>: <why>", to throw.
    std::runtime_error error(const std::string &why) const { return std::runtime_error(path_ + ": " + why); }

    // Throws "truncated ELF file" unless count bytes from offset are in the file.
    void require(std::uint64_t offset, std::uint64_t count) const {
        if (offset > size_ || size_ - offset < count) throw error("truncated ELF file");
    }
    // The T stored at offset (a header, a symbol).
    template <typename T>
    T at(std::uint64_t offset) const {
        T value;
        copy(offset, sizeof(T), &value);
        return value;
    }
    // count bytes from offset, which must be in the file.
    std::string bytes(std::uint64_t offset, std::size_t count) const {
        std::string out(count, '\0');
        copy(offset, count, out.data());
        return out;
    }

private:
    // count bytes from offset into out, through the window; throws "truncated ELF
    // file" or "cannot read".
    void copy(std::uint64_t offset, std::size_t count, void *out) const;

    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    unsigned char elfClass_ = 0, byteOrder_ = 0;
    mutable std::vector<char> window_;  // the file's bytes from windowAt_ on
    mutable std::uint64_t windowAt_ = 0;
};

// The section headers of an image of one class (Elf32_Shdr or Elf64_Shdr, with
// Ehdr to match), checked to lie within the file.
template <typename Ehdr, typename Shdr>
std::vector<Shdr> sectionHeaders(const ElfImage &image) {
    const auto eh = image.template at<Ehdr>(0);
    if (eh.e_shnum == 0) return {};
    if (eh.e_shentsize != sizeof(Shdr)) throw image.error("damaged section table");
    std::vector<Shdr> headers;
    for (std::size_t i = 0; i < eh.e_shnum; ++i) headers.push_back(image.template at<Shdr>(eh.e_shoff + i * sizeof(Shdr)));
    return headers;
}

}  // namespace hostsim
