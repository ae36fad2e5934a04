#include "hostsim/elf_image.h"

#include <elf.h>

#include <fstream>
#include <iterator>
#include <utility>

namespace hostsim {

ElfImage::ElfImage(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw error("cannot open");
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (file_.size() < EI_NIDENT || std::memcmp(file_.data(), ELFMAG, SELFMAG) != 0) throw error("not an ELF file");
}

unsigned char ElfImage::elfClass() const { return static_cast<unsigned char>(file_[EI_CLASS]); }

unsigned char ElfImage::byteOrder() const { return static_cast<unsigned char>(file_[EI_DATA]); }

}  // namespace hostsim
