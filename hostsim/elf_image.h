// A plug-in's file as ELF, read whole into memory and never mapped, so that a file
// that is cut short or damaged cannot fault the process that examines it. What
// `veltrane info` reads and what the loader checks before it maps a file go through
// these bounds-checked views.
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
    // Reads the file at path. Throws std::runtime_error "<path>: cannot open" or
    // "<path>: not an ELF file".
    explicit ElfImage(std::string path);

    const std::string &path() const { return path_; }
    std::size_t size() const { return file_.size(); }
    // The identification byte EI_CLASS: ELFCLASS32, ELFCLASS64 or anything else.
    unsigned char elfClass() const;
    unsigned char byteOrder() const;  // EI_DATA

    // The failure "<path>: <why>", to throw.
    std::runtime_error error(const std::string &why) const { return std::runtime_error(path_ + ": " + why); }

    // Throws "truncated ELF file" unless count bytes from offset are in the file.
    void require(std::uint64_t offset, std::uint64_t count) const {
        if (offset > file_.size() || file_.size() - offset < count) throw error("truncated ELF file");
    }
    // The T stored at offset (a header, a symbol).
    template <typename T>
    T at(std::uint64_t offset) const {
        require(offset, sizeof(T));
        T value;
        std::memcpy(&value, file_.data() + offset, sizeof(T));
        return value;
    }
    // The bytes from offset on; offset must be within the file.
    const char *bytes(std::uint64_t offset) const { return file_.data() + offset; }

private:
    std::string path_;
    std::vector<char> file_;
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
