#include "hostsim/plugin_check.h"

#include <elf.h>

#include <cstring>

#include "hostsim/elf_image.h"
#include "hostsim/runtime.h"

namespace hostsim {

namespace {

constexpr char kEntry[] = "plxFunction";

// What this process can map: its own class and machine.
#if defined(__x86_64__)
constexpr unsigned char kClass = ELFCLASS64;
constexpr unsigned kMachine = EM_X86_64;
constexpr const char *kBuild = "64-bit x86-64";
#elif defined(__i386__)
constexpr unsigned char kClass = ELFCLASS32;
constexpr unsigned kMachine = EM_386;
constexpr const char *kBuild = "32-bit x86";
#else
#error "the stand-in host is built for x86 only"
#endif

template <int Bits>
struct Elf;
template <>
struct Elf<32> {
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Shdr = Elf32_Shdr;
    using Sym = Elf32_Sym;
    static unsigned char type(unsigned char info) { return ELF32_ST_TYPE(info); }
    static unsigned char binding(unsigned char info) { return ELF32_ST_BIND(info); }
};
template <>
struct Elf<64> {
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Shdr = Elf64_Shdr;
    using Sym = Elf64_Sym;
    static unsigned char type(unsigned char info) { return ELF64_ST_TYPE(info); }
    static unsigned char binding(unsigned char info) { return ELF64_ST_BIND(info); }
};

// The program headers, each segment's bytes checked to be in the file.
template <typename E>
std::vector<typename E::Phdr> segments(const ElfImage &file, const typename E::Ehdr &eh) {
    if (eh.e_phnum == 0 || eh.e_phentsize != sizeof(typename E::Phdr)) throw file.error("no program headers");
    std::vector<typename E::Phdr> headers;
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        const auto ph = file.at<typename E::Phdr>(eh.e_phoff + i * sizeof(typename E::Phdr));
        file.require(ph.p_offset, ph.p_filesz);
        headers.push_back(ph);
    }
    return headers;
}

template <typename E>
bool inExecutableSegment(const std::vector<typename E::Phdr> &segments, std::uint64_t address) {
    for (const auto &ph : segments)
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && address >= ph.p_vaddr &&
            address - ph.p_vaddr < ph.p_memsz)
            return true;
    return false;
}

// The entry's symbol in the dynamic symbol table: defined, a function, in code.
template <typename E>
void checkEntry(const ElfImage &file, const std::vector<typename E::Phdr> &program,
                const std::vector<typename E::Shdr> &sections) {
    for (const auto &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(typename E::Sym)) continue;
        if (sh.sh_link >= sections.size()) throw file.error("damaged dynamic symbol table");
        const auto &names = sections[sh.sh_link];
        for (std::uint64_t at = 0; at + sizeof(typename E::Sym) <= sh.sh_size; at += sizeof(typename E::Sym)) {
            const auto sym = file.at<typename E::Sym>(sh.sh_offset + at);
            // Only a defined global symbol is what the system's loader finds by name.
            const unsigned char binding = E::binding(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (sym.st_name >= names.sh_size || names.sh_size - sym.st_name < sizeof kEntry) continue;
            const std::uint64_t nameAt = std::uint64_t(names.sh_offset) + sym.st_name;
            file.require(nameAt, sizeof kEntry);
            if (std::memcmp(file.bytes(nameAt), kEntry, sizeof kEntry) != 0) continue;
            if (E::type(sym.st_info) != STT_FUNC || !inExecutableSegment<E>(program, sym.st_value))
                throw LoadError(file.path() + " is not a plug-in: its plxFunction is not a function");
            return;
        }
    }
    throw LoadError(file.path() + " is not a plug-in: it exports no plxFunction");
}

template <typename E>
void checkAs(const ElfImage &file) {
    const auto eh = file.at<typename E::Ehdr>(0);
    if (file.byteOrder() != ELFDATA2LSB || eh.e_machine != kMachine)
        throw file.error("built for another machine (ELF machine " + std::to_string(eh.e_machine) +
                         "); this host loads " + kBuild + " plug-ins");
    if (eh.e_type != ET_DYN) throw file.error("not a shared library");
    const auto program = segments<E>(file, eh);
    const auto sections = sectionHeaders<typename E::Ehdr, typename E::Shdr>(file);
    for (const auto &sh : sections)
        if (sh.sh_type != SHT_NOBITS) file.require(sh.sh_offset, sh.sh_size);
    checkEntry<E>(file, program, sections);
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
        if (kClass == ELFCLASS64)
            checkAs<Elf<64>>(file);
        else
            checkAs<Elf<32>>(file);
    } catch (const LoadError &) {
        throw;
    } catch (const std::runtime_error &e) {
        throw LoadError(e.what());
    }
}

}  // namespace hostsim
