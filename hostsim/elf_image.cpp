/*
 * Reads the whole file in the constructor and throws unless it starts with the ELF magic, so an
 * existing object always has an identification block for its accessors to index.
 */
#include "hostsim/elf_image.h"

#include <elf.h>

#include <fstream>
#include <utility>

namespace hostsim {

ElfImage::ElfImage(std::string path) : path_(std::move(path)) {
    // One read of the whole file: the loader examines every plug-in it loads.
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    if (!in) throw error("cannot open");
    const std::streamoff size = in.tellg();
    if (size < 0) throw error("cannot read");
    file_.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(file_.data(), static_cast<std::streamsize>(file_.size()))) throw error("cannot read");
    // The length test comes first: it keeps memcmp, and later the EI_CLASS and EI_DATA lookups,
    // inside the buffer.
    if (file_.size() < EI_NIDENT || std::memcmp(file_.data(), ELFMAG, SELFMAG) != 0) throw error("not an ELF file");
}

unsigned char ElfImage::elfClass() const { return static_cast<unsigned char>(file_[EI_CLASS]); }

unsigned char ElfImage::byteOrder() const { return static_cast<unsigned char>(file_[EI_DATA]); }

}  // namespace hostsim
