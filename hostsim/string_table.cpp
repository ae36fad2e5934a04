/*
 * Lists the strings that a plug-in file holds in its .plxstrings section, working from the file's
 * bytes without loading the library. readStringTable reads the whole file, checks the ELF magic
 * and lets the class byte choose the 32-bit or 64-bit header types. sectionEntries then finds the
 * section by name through the section table and cuts it at its NUL bytes. A check that fails
 * throws std::runtime_error with the path in front.
 */
#include "hostsim/string_table.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace hostsim {

namespace {

constexpr const char *kSection = ".plxstrings";

std::runtime_error bad(const std::string &path, const std::string &why) {
    return std::runtime_error(path + ": " + why);
}

template <typename T>
T at(const std::vector<char> &file, std::size_t offset, const std::string &path) {
    // Subtracting only after the first test keeps a huge offset from wrapping around. With 100
    // bytes and offset 60, a 64-byte header is refused because 40 remain.
    if (offset > file.size() || file.size() - offset < sizeof(T)) throw bad(path, "truncated ELF file");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

template <typename Ehdr, typename Shdr>
std::vector<std::string> sectionEntries(const std::vector<char> &file, const std::string &path) {
    auto eh = at<Ehdr>(file, 0, path);
    // A section count of 0 is refused here too, as no name index is below it.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shstrndx >= eh.e_shnum) throw bad(path, "no section table");
    auto names = at<Shdr>(file, eh.e_shoff + std::size_t(eh.e_shstrndx) * sizeof(Shdr), path);
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        auto sh = at<Shdr>(file, eh.e_shoff + i * sizeof(Shdr), path);
        std::size_t nameAt = names.sh_offset + sh.sh_name;
        if (nameAt >= file.size()) throw bad(path, "truncated ELF file");
        if (std::strncmp(file.data() + nameAt, kSection, file.size() - nameAt) != 0) continue;
        // Checked before any pointer is formed, because the loop below trusts sh_size as its
        // bound.
        if (sh.sh_offset > file.size() || file.size() - sh.sh_offset < sh.sh_size)
            throw bad(path, "truncated ELF file");
        std::vector<std::string> entries;
        const char *p = file.data() + sh.sh_offset, *end = p + sh.sh_size;
        while (p < end) {
            const char *stop = static_cast<const char *>(std::memchr(p, '\0', end - p));
            if (!stop) stop = end;
            // Empty runs are skipped, so a, NUL, NUL, b gives two entries. A last string without
            // its NUL ends at the section's end.
            if (stop > p) entries.emplace_back(p, stop);
            p = stop + 1;
        }
        return entries;
    }
    throw bad(path, std::string("no ") + kSection + " section: not a plug-in");
}

}  // namespace

std::vector<std::string> readStringTable(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw bad(path, "cannot open");
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        throw bad(path, "not an ELF file");
    if (file[EI_CLASS] == ELFCLASS32) return sectionEntries<Elf32_Ehdr, Elf32_Shdr>(file, path);
    if (file[EI_CLASS] == ELFCLASS64) return sectionEntries<Elf64_Ehdr, Elf64_Shdr>(file, path);
    throw bad(path, "unknown ELF class");
}

}  // namespace hostsim
