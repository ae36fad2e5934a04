#include "hostsim/runtime/plugin_check.h"

#include <elf.h>

#include <cstring>

#include "hostsim/runtime/elf_image.h"
#include "hostsim/runtime/runtime.h"

namespace hostsim {

namespace {

constexpr char kEntry[] = "plxFunction";

// What this process can map: its own class and machine, and the ELF records of that
// class (a file of the other class is refused before any of them is read).
#if defined(__x86_64__)
constexpr unsigned char kClass = ELFCLASS64;
constexpr unsigned kMachine = EM_X86_64;
constexpr const char *kBuild = "64-bit x86-64";
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
using Shdr = Elf64_Shdr;
using Sym = Elf64_Sym;
#elif defined(__i386__)
constexpr unsigned char kClass = ELFCLASS32;
constexpr unsigned kMachine = EM_386;
constexpr const char *kBuild = "32-bit x86";
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
using Shdr = Elf32_Shdr;
using Sym = Elf32_Sym;
#else
#error "the stand-in host is built for x86 only"
#endif

// The program headers, each segment's bytes checked to be in the file.
std::vector<Phdr> segments(const ElfImage &file, const Ehdr &eh) {
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(Phdr)) throw file.error("no program headers");
    std::vector<Phdr> headers;
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        const auto ph = file.at<Phdr>(eh.e_phoff + i * sizeof(Phdr));
        file.require(ph.p_offset, ph.p_filesz);
        headers.push_back(ph);
    }
    return headers;
}

bool inExecutableSegment(const std::vector<Phdr> &segments, std::uint64_t address) {
    for (const auto &ph : segments)
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && address >= ph.p_vaddr &&
            address - ph.p_vaddr < ph.p_memsz)
            return true;
    return false;
}

// The entry's symbol in the dynamic symbol table: defined, a function, in code.
// (The symbol type and binding are packed alike in both classes.)
void checkEntry(const ElfImage &file, const std::vector<Phdr> &program, const std::vector<Shdr> &sections) {
    for (const auto &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Sym)) continue;
        if (sh.sh_link >= sections.size()) throw file.error("damaged dynamic symbol table");
        const auto &names = sections[sh.sh_link];
        for (std::uint64_t at = 0; at + sizeof(Sym) <= sh.sh_size; at += sizeof(Sym)) {
            const auto sym = file.at<Sym>(sh.sh_offset + at);
            // Only a defined global symbol is what the system's loader finds by name.
            const unsigned char binding = ELF32_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (sym.st_name >= names.sh_size || names.sh_size - sym.st_name < sizeof kEntry) continue;
            const std::uint64_t nameAt = std::uint64_t(names.sh_offset) + sym.st_name;
            file.require(nameAt, sizeof kEntry);
            if (file.bytes(nameAt, sizeof kEntry) != std::string(kEntry, sizeof kEntry)) continue;
            if (ELF32_ST_TYPE(sym.st_info) != STT_FUNC || !inExecutableSegment(program, sym.st_value))
                throw LoadError(file.path() + " is not a plug-in: its plxFunction is not a function");
            return;
        }
    }
    throw LoadError(file.path() + " is not a plug-in: it exports no plxFunction");
}

}  // namespace

void checkPluginFile(const std::string &path) {
    try {
        const ElfImage file(path);
        if (file.elfClass() != kClass)
            throw file.error(std::string(file.elfClass() == ELFCLASS32   ? "a 32-bit"
                                         : file.elfClass() == ELFCLASS64 ? "a 64-bit"
                                                                         : "an unknown") +
                             " ELF file; this host loads " + kBuild + " plug-ins");
        const auto eh = file.at<Ehdr>(0);
        if (file.byteOrder() != ELFDATA2LSB || eh.e_machine != kMachine)
            throw file.error("built for another machine (ELF machine " + std::to_string(eh.e_machine) +
                             "); this host loads " + kBuild + " plug-ins");
        if (eh.e_type != ET_DYN) throw file.error("not a shared library");
        const auto program = segments(file, eh);
        const auto sections = sectionHeaders<Ehdr, Shdr>(file);
        for (const auto &sh : sections)
            if (sh.sh_type != SHT_NOBITS) file.require(sh.sh_offset, sh.sh_size);
        checkEntry(file, program, sections);
    } catch (const LoadError &) {
        throw;
    } catch (const std::runtime_error &e) {
        throw LoadError(e.what());
    }
}

}  // namespace hostsim
