// Reads an executable's dynamic symbol table through PT_DYNAMIC, so that a
// file without section headers is read as the loader reads it.
#include "launch_elf.h"

#include "launch_contract.h"

#include <linux/elf.h>
#include <linux/fcntl.h>
#include <linux/mman.h>
#include <linux/stat.h>

namespace launch {

namespace {

// Maps an executable read-only, finds the linked address of the notification byte in it and ends
// the process with status 126 when a check fails. Inspect drives the steps in order: file kind,
// program headers, dynamic entries, symbol count, symbol name, then copy relocations and segment
// flags. File offsets go through At; virtual addresses go through Image, which turns them into
// offsets and hands them to At. Pointers obtained this way point into the mapping, so they are
// good only until Inspect unmaps it.
struct File {
    const unsigned char* data;
    std::size_t size;
};

// Every offset read from the file is checked against its size: a damaged or
// hostile file ends in a message, never in a read outside the mapping.
template <class T>
const T* At(const File& f, std::uint64_t offset, std::uint64_t count = 1)
{
    // Dividing the bytes left by the element size, instead of multiplying count, keeps a huge
    // count from overflowing. With size 100, offset 90 and 8-byte elements, 10 / 8 leaves room for
    // one, so a count of 2 gives null.
    if (offset > f.size || count > (f.size - offset) / sizeof(T)) {
        return nullptr;
    }
    return reinterpret_cast<const T*>(f.data + offset);
}

[[noreturn]] void Refuse(Str shown, const char* why)
{
    Begin() << shown << ": " << why;
    Finish(StatusCannotRun);
}

File MapWhole(Str shown, long fd)
{
    struct statx st;
    long r = Sys(__NR_statx, fd, "", AT_EMPTY_PATH, STATX_SIZE, &st);
    File file{nullptr, Failed(r) ? 0 : static_cast<std::size_t>(st.stx_size)};
    // mmap rejects a length of zero, so an empty file keeps null data and size 0, and Inspect's
    // size checks turn it away as not ELF.
    if (!Failed(r) && file.size) {
        r = Sys(__NR_mmap, 0, file.size, PROT_READ, MAP_PRIVATE, fd, 0);
        file.data = reinterpret_cast<const unsigned char*>(r);
    }
    if (Failed(r)) {
        Begin() << shown << ": " << CannotReadText << ": " << ErrorText(r);
        Finish(StatusCannotRun);
    }
    return file;
}

struct Image {
    const File& file;
    const Elf64_Phdr* segments;
    std::size_t segmentCount;

    // The file offset of count bytes at vaddr, if a loaded segment holds them from the file.
    bool OffsetOf(std::uint64_t vaddr, std::uint64_t count, std::uint64_t& offset) const
    {
        for (std::size_t i = 0; i < segmentCount; ++i) {
            const Elf64_Phdr& s = segments[i];
            // Each subtraction follows the comparison that keeps it from wrapping. A segment at
            // 0x4000 with file offset 0x3000 and p_filesz 0x200 maps 0x4010 to offset 0x3010; an
            // address in the zero-filled part past p_filesz is not found.
            if (s.p_type == PT_LOAD && vaddr >= s.p_vaddr && vaddr - s.p_vaddr <= s.p_filesz &&
                count <= s.p_filesz - (vaddr - s.p_vaddr)) {
                offset = s.p_offset + (vaddr - s.p_vaddr);
                return true;
            }
        }
        return false;
    }
    template <class T>
    const T* AtAddress(std::uint64_t vaddr, std::uint64_t count = 1) const
    {
        std::uint64_t offset = 0;
        // The count is bounded by the file size first, so count * sizeof(T) cannot wrap and reach
        // OffsetOf as a small number. At checks the result again, since the segment's own offset
        // and size come from the file too.
        if (count > file.size / sizeof(T) || !OffsetOf(vaddr, count * sizeof(T), offset)) {
            return nullptr;
        }
        return At<T>(file, offset, count);
    }
};

struct Dynamic {
    std::uint64_t symtab = 0, strtab = 0, strsz = 0, syment = 0, hash = 0, gnuHash = 0;
    std::uint64_t rela = 0, relasz = 0, relaent = 0;
};

// How many symbols the table holds, from either hash table: the dynamic
// section does not say.
std::uint64_t SymbolCount(const Image& image, const Dynamic& d)
{
    if (d.hash) {
        if (const auto* header = image.AtAddress<std::uint32_t>(d.hash, 2)) {
            // The second word of a DT_HASH table is its chain count, which equals the number of
            // symbols.
            return header[1];
        }
    }
    if (!d.gnuHash) {
        return 0;
    }
    const auto* header = image.AtAddress<std::uint32_t>(d.gnuHash, 4);
    if (!header) {
        return 0;
    }
    const std::uint64_t buckets = header[0], first = header[1], bloomWords = header[2];
    // A GNU hash table is a 16-byte header, 8-byte bloom words, 4-byte buckets, then one 4-byte
    // chain word per symbol from index first on.
    const std::uint64_t bucketsAt = d.gnuHash + 16 + bloomWords * 8;
    const auto* bucket = image.AtAddress<std::uint32_t>(bucketsAt, buckets);
    if (!bucket || bloomWords > image.file.size) {
        return 0;
    }
    // A bucket holds the lowest symbol index of its chain, so the highest bucket leads to the last
    // chain.
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < buckets; ++i) {
        last = bucket[i] > last ? bucket[i] : last;
    }
    if (last < first) {
        return first;
    }
    const std::uint64_t chainsAt = bucketsAt + buckets * 4;
    for (;;) {
        // The low bit marks the end of a chain. With first 1 and last 5, reading starts 16 bytes
        // into the chain words; if the bit is clear for 5 and set for 6, the count is 7. A chain
        // with no end mark runs out of the segment and yields 0, which Inspect reports as a
        // missing symbol table.
        const auto* chain = image.AtAddress<std::uint32_t>(chainsAt + (last - first) * 4);
        if (!chain) {
            return 0;
        }
        if (*chain & 1) {
            return last + 1;
        }
        ++last;
    }
}

bool NameIs(const Image& image, const Dynamic& d, std::uint32_t index, Str wanted)
{
    // Room is needed for the name and its NUL: the 27 characters of LevelSymbol take 28 bytes of
    // the string table. Testing the NUL afterwards stops a longer name with the same beginning
    // from matching.
    if (index >= d.strsz || d.strsz - index <= wanted.size) {
        return false;
    }
    const char* name = image.AtAddress<char>(d.strtab + index, wanted.size + 1);
    return name && Str(name, wanted.size) == wanted && name[wanted.size] == '\0';
}

}  // namespace

Target Inspect(Str shown, long fd)
{
    File f = MapWhole(shown, fd);
    const bool elf = f.size >= 4 && f.data[0] == 0x7f && f.data[1] == 'E' && f.data[2] == 'L' && f.data[3] == 'F';
    if (!elf) {
        if (f.size >= 2 && f.data[0] == '#' && f.data[1] == '!') {
            Refuse(shown, "is a script, not an ELF executable; start the program it runs");
        }
        Begin() << shown << ": " << WrongFormatText << " (not an ELF file)";
        Finish(StatusCannotRun);
    }
    // Tested before the 64-bit header is read, so that a 32-bit program gets its own message and
    // not the one about another machine.
    if (f.size > EI_CLASS && f.data[EI_CLASS] == ELFCLASS32) {
        Refuse(shown, "is a 32-bit program; the launcher starts 64-bit programs only");
    }
    const auto* header = At<Elf64_Ehdr>(f, 0);
    if (!header || header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
        header->e_machine != Machine) {
        Begin() << shown << ": " << WrongFormatText << " (an ELF file for another machine)";
        Finish(StatusCannotRun);
    }
    if (header->e_type != ET_EXEC && header->e_type != ET_DYN) {
        Refuse(shown, "not an executable (an object file or a core dump)");
    }
    Target target;
    target.positionIndependent = header->e_type == ET_DYN;
    target.entry = header->e_entry;

    // A wrong entry size or a table outside the file leaves no segments; then no dynamic section
    // is found and the file is refused below for lacking a symbol table.
    const auto* segments =
        header->e_phentsize == sizeof(Elf64_Phdr) ? At<Elf64_Phdr>(f, header->e_phoff, header->e_phnum) : nullptr;
    const std::size_t segmentCount = segments ? header->e_phnum : 0;
    Image image{f, segments, segmentCount};
    const Elf64_Phdr* dynamicSegment = nullptr;
    for (std::size_t i = 0; i < segmentCount; ++i) {
        if (segments[i].p_type == PT_DYNAMIC) {
            dynamicSegment = &segments[i];
        }
    }
    const std::size_t entryCount = dynamicSegment ? dynamicSegment->p_filesz / sizeof(Elf64_Dyn) : 0;
    const auto* entries = dynamicSegment ? At<Elf64_Dyn>(f, dynamicSegment->p_offset, entryCount) : nullptr;
    Dynamic d;
    for (std::size_t i = 0; entries && i < entryCount && entries[i].d_tag != DT_NULL; ++i) {
        const std::uint64_t value = entries[i].d_un.d_val;
        switch (entries[i].d_tag) {
        case DT_SYMTAB: d.symtab = value; break;
        case DT_STRTAB: d.strtab = value; break;
        case DT_STRSZ: d.strsz = value; break;
        case DT_SYMENT: d.syment = value; break;
        case DT_HASH: d.hash = value; break;
        case 0x6ffffef5 /* DT_GNU_HASH */: d.gnuHash = value; break;
        case DT_RELA: d.rela = value; break;
        case DT_RELASZ: d.relasz = value; break;
        case DT_RELAENT: d.relaent = value; break;
        default: break;
        }
    }
    const std::uint64_t count = d.symtab && d.strtab && d.syment == sizeof(Elf64_Sym) ? SymbolCount(image, d) : 0;
    const auto* symbols = count ? image.AtAddress<Elf64_Sym>(d.symtab, count) : nullptr;
    if (!symbols) {
        Begin() << shown << ": has no dynamic symbol table, so no " << LevelSymbol
                << " (it is not one of the programs built with the shell)";
        Finish(StatusCannotRun);
    }
    std::uint64_t levelIndex = 0;
    // Index 0 is the reserved null symbol, so the search starts at 1 and a levelIndex of 0 can
    // mean not found. Undefined entries are skipped because they only refer to a byte defined
    // elsewhere.
    for (std::uint64_t s = 1; s < count && !levelIndex; ++s) {
        const Elf64_Sym& sym = symbols[s];
        if (sym.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(sym.st_info) == STT_OBJECT && sym.st_size >= 1 &&
            NameIs(image, d, sym.st_name, LevelSymbol)) {
            levelIndex = s;
        }
    }
    if (!levelIndex) {
        Refuse(shown, NoLevelText);
    }
    target.levelAddress = symbols[levelIndex].st_value;

    // A copy relocation has the loader copy a shared library's byte over the
    // program's after the launcher wrote it: the program would see 0.
    const auto* relocations = d.rela && d.relaent == sizeof(Elf64_Rela)
                                  ? image.AtAddress<Elf64_Rela>(d.rela, d.relasz / sizeof(Elf64_Rela))
                                  : nullptr;
    for (std::uint64_t i = 0; relocations && i < d.relasz / sizeof(Elf64_Rela); ++i) {
        if (ELF64_R_TYPE(relocations[i].r_info) == CopyRelocation && ELF64_R_SYM(relocations[i].r_info) == levelIndex) {
            Begin() << shown << ": its " << LevelSymbol
                    << " is a copy of a shared library's, made by the loader after the launcher writes it (a copy "
                       "relocation); link the program position-independent or define the byte in it";
            Finish(StatusCannotRun);
        }
    }

    bool writable = false;
    for (std::size_t i = 0; i < segmentCount; ++i) {
        const Elf64_Phdr& seg = segments[i];
        // The test uses p_memsz so that a zero-initialised byte counts: with p_vaddr 0x4000,
        // p_filesz 0x10 and p_memsz 0x40, address 0x4020 passes.
        writable |= seg.p_type == PT_LOAD && (seg.p_flags & PF_W) && target.levelAddress >= seg.p_vaddr &&
                    target.levelAddress - seg.p_vaddr < seg.p_memsz;
    }
    if (!writable) {
        Begin() << shown << ": " << LevelSymbol << " is not in a writable segment";
        Finish(StatusCannotRun);
    }
    // Target holds plain numbers, so nothing returned points into the mapping.
    Sys(__NR_munmap, f.data, f.size);
    return target;
}

}  // namespace launch
