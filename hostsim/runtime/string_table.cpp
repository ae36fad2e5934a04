/*
 * Lists a plug-in's strings by walking the section headers to the section with the wanted name and
 * splitting its bytes at the NULs. The file's ELF class picks the record layout, and one template
 * then does the same search for either class. Offsets taken from the file are checked against its
 * size before they are used, and failures leave as exceptions.
 */
#include "hostsim/runtime/string_table.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "hostsim/runtime/elf_image.h"

namespace hostsim {

namespace {

constexpr const char *kSection = ".plxstrings";

template <typename Ehdr, typename Shdr>
std::vector<std::string> sectionEntries(const ElfImage &file) {
    const auto eh = file.at<Ehdr>(0);
    const std::vector<Shdr> sections = sectionHeaders<Ehdr, Shdr>(file);
    if (eh.e_shstrndx >= sections.size()) throw file.error("no section table");
    const Shdr &names = sections[eh.e_shstrndx];
    for (const Shdr &sh : sections) {
        const std::uint64_t nameAt = std::uint64_t(names.sh_offset) + sh.sh_name;
        file.require(nameAt, 1);
        // The name with its terminator, or as much of it as the file holds.
        const std::string wanted(kSection, std::strlen(kSection) + 1);
        // The wanted name is 12 bytes with its NUL, which keeps a longer name with the same start
        // from matching. If only 5 bytes remain in the file, just ".plxs" is compared.
        const auto named = static_cast<std::size_t>(std::min<std::uint64_t>(wanted.size(), file.size() - nameAt));
        if (file.bytes(nameAt, named) != wanted.substr(0, named)) continue;
        file.require(sh.sh_offset, sh.sh_size);
        std::vector<std::string> entries;
        const std::string data = file.bytes(sh.sh_offset, static_cast<std::size_t>(sh.sh_size));
        const char *p = data.data(), *end = p + data.size();
        while (p < end) {
            const char *stop = static_cast<const char *>(std::memchr(p, '\0', end - p));
            if (!stop) stop = end;
            // Empty strings are dropped, so "a", NUL, NUL, "b" yields two entries; a last one
            // without a NUL still counts.
            if (stop > p) entries.emplace_back(p, stop);
            p = stop + 1;
        }
        return entries;
    }
    throw file.error(std::string("no ") + kSection + " section: not a plug-in");
}

}  // namespace

std::vector<std::string> readStringTable(const std::string &path) {
    const ElfImage file(path);
    if (file.elfClass() == ELFCLASS32) return sectionEntries<Elf32_Ehdr, Elf32_Shdr>(file);
    if (file.elfClass() == ELFCLASS64) return sectionEntries<Elf64_Ehdr, Elf64_Shdr>(file);
    throw file.error("unknown ELF class");
}

}  // namespace hostsim
