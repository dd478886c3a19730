// Finds the byte in an executable through PT_DYNAMIC and its hash table, so
// that a file without section headers is read as the loader reads it.
#include "launch_elf.h"

#include "launch_contract.h"

#include <linux/elf.h>
#include <linux/fcntl.h>
#include <linux/stat.h>

namespace launch {

namespace {

// The file read piece by piece, never mapped whole: a program may be larger
// than the address space a limit leaves the launcher (ulimit -v).
struct File {
    long fd;
    std::uint64_t size;
};

bool ReadAt(const File& f, std::uint64_t offset, void* to, std::uint64_t count)
{
    if (offset > f.size || count > f.size - offset) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(to);
    while (count) {
        long got = Sys(__NR_pread64, f.fd, out, count, offset);
        if (got == Interrupted) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// count objects at offset, in memory of their own; nullptr where the file
// does not hold them. Every offset read from the file is checked against its
// size: a damaged or hostile file ends in a message, never in a wild read.
template <class T>
const T* At(const File& f, std::uint64_t offset, std::uint64_t count = 1)
{
    if (count > f.size / sizeof(T)) {
        return nullptr;
    }
    T* items = static_cast<T*>(Allocate(count * sizeof(T)));
    return ReadAt(f, offset, items, count * sizeof(T)) ? items : nullptr;
}

[[noreturn]] void Refuse(Str shown, const char* why)
{
    Begin() << shown << ": " << why;
    Finish(StatusCannotRun);
}

File Measure(Str shown, long fd)
{
    struct statx st;
    long r = Sys(__NR_statx, fd, "", AT_EMPTY_PATH, STATX_SIZE, &st);
    if (Failed(r)) {
        Begin() << shown << ": " << CannotReadText << ": " << ErrorText(r);
        Finish(StatusCannotRun);
    }
    return File{fd, st.stx_size};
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
            if (s.p_type == PT_LOAD && vaddr >= s.p_vaddr && vaddr - s.p_vaddr <= s.p_filesz &&
                count <= s.p_filesz - (vaddr - s.p_vaddr)) {
                offset = s.p_offset + (vaddr - s.p_vaddr);
                return true;
            }
        }
        return false;
    }
    // One object at vaddr, copied out: nothing allocated, however often it is called.
    template <class T>
    bool Read(std::uint64_t vaddr, T& out) const
    {
        std::uint64_t offset = 0;
        return OffsetOf(vaddr, sizeof(T), offset) && ReadAt(file, offset, &out, sizeof(T));
    }
};

struct Dynamic {
    std::uint64_t symtab = 0, strtab = 0, strsz = 0, syment = 0, hash = 0, gnuHash = 0;
    std::uint64_t rela = 0, relasz = 0, relaent = 0;
};

bool NameIs(const Image& image, const Dynamic& d, std::uint32_t index, Str wanted)
{
    struct {
        char text[sizeof LevelSymbol];
    } name;
    if (wanted.size + 1 != sizeof name.text || index >= d.strsz || d.strsz - index <= wanted.size ||
        !image.Read(d.strtab + index, name)) {
        return false;
    }
    return Str(name.text, wanted.size) == wanted && name.text[wanted.size] == '\0';
}

// A chain through a damaged table ends here rather than going round for ever.
constexpr std::uint64_t ChainLimit = 1 << 20;

// The byte as the loader finds a name: through the program's hash table,
// reading only the symbols of one chain. 0 if the program does not define it.
std::uint64_t FindLevel(const Image& image, const Dynamic& d, Elf64_Sym& found)
{
    const Str name(LevelSymbol);
    auto matches = [&](std::uint64_t index) {
        Elf64_Sym sym{};
        if (image.Read(d.symtab + index * sizeof(Elf64_Sym), sym) && sym.st_shndx != SHN_UNDEF &&
            ELF64_ST_TYPE(sym.st_info) == STT_OBJECT && sym.st_size >= 1 && NameIs(image, d, sym.st_name, name)) {
            found = sym;
            return true;
        }
        return false;
    };
    struct {
        std::uint32_t words[4];
    } table{};
    const std::uint32_t* header = table.words;
    if (d.gnuHash) {
        if (image.Read(d.gnuHash, table) && header[0]) {
            std::uint32_t h = 5381;
            for (std::size_t i = 0; i < name.size; ++i) {
                h = h * 33 + static_cast<unsigned char>(name.data[i]);
            }
            const std::uint64_t bucketsAt = d.gnuHash + 16 + std::uint64_t(header[2]) * 8;
            std::uint32_t bucket = 0, chain = 0;
            image.Read(bucketsAt + (h % header[0]) * 4, bucket);
            const std::uint64_t chainsAt = bucketsAt + std::uint64_t(header[0]) * 4;
            for (std::uint64_t index = bucket, n = 0; index >= header[1] && index && n < ChainLimit; ++index, ++n) {
                if (!image.Read(chainsAt + (index - header[1]) * 4, chain)) {
                    break;
                }
                if ((chain | 1) == (h | 1) && matches(index)) {
                    return index;
                }
                if (chain & 1) {
                    break;
                }
            }
        }
        return 0;
    }
    if (d.hash) {
        if (image.Read(d.hash, table) && header[0]) {
            std::uint32_t h = 0;
            for (std::size_t i = 0; i < name.size; ++i) {
                h = (h << 4) + static_cast<unsigned char>(name.data[i]);
                h = (h ^ ((h & 0xf0000000u) >> 24)) & 0x0fffffffu;
            }
            std::uint32_t index = 0;
            image.Read(d.hash + 8 + (h % header[0]) * 4, index);
            const std::uint64_t chainsAt = d.hash + 8 + std::uint64_t(header[0]) * 4;
            for (std::uint64_t n = 0; index && index < header[1] && n < ChainLimit; ++n) {
                if (matches(index)) {
                    return index;
                }
                if (!image.Read(chainsAt + std::uint64_t(index) * 4, index)) {
                    break;
                }
            }
        }
    }
    return 0;
}

}  // namespace

Target Inspect(Str shown, long fd)
{
    const File f = Measure(shown, fd);
    unsigned char magic[5] = {};
    const bool elf =
        ReadAt(f, 0, magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    if (!elf) {
        if (ReadAt(f, 0, magic, 2) && magic[0] == '#' && magic[1] == '!') {
            Refuse(shown, "is a script, not an ELF executable; start the program it runs");
        }
        Begin() << shown << ": " << WrongFormatText << " (not an ELF file)";
        Finish(StatusCannotRun);
    }
    if (ReadAt(f, EI_CLASS, magic + EI_CLASS, 1) && magic[EI_CLASS] == ELFCLASS32) {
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
        case DT_SYMTAB:
            d.symtab = value;
            break;
        case DT_STRTAB:
            d.strtab = value;
            break;
        case DT_STRSZ:
            d.strsz = value;
            break;
        case DT_SYMENT:
            d.syment = value;
            break;
        case DT_HASH:
            d.hash = value;
            break;
        case 0x6ffffef5 /* DT_GNU_HASH */:
            d.gnuHash = value;
            break;
        case DT_RELA:
            d.rela = value;
            break;
        case DT_RELASZ:
            d.relasz = value;
            break;
        case DT_RELAENT:
            d.relaent = value;
            break;
        default:
            break;
        }
    }
    std::uint64_t unused = 0;
    if (!d.symtab || !d.strtab || d.syment != sizeof(Elf64_Sym) || !(d.hash || d.gnuHash) ||
        !image.OffsetOf(d.symtab, sizeof(Elf64_Sym), unused)) {
        Begin() << shown << ": has no dynamic symbol table, so no " << LevelSymbol
                << " (it is not one of the programs built with the shell)";
        Finish(StatusCannotRun);
    }
    Elf64_Sym level{};
    const std::uint64_t levelIndex = FindLevel(image, d, level);
    if (!levelIndex) {
        Refuse(shown, NoLevelText);
    }
    target.levelAddress = level.st_value;

    // A copy relocation has the loader copy a shared library's byte over the
    // program's after the launcher wrote it: the program would see 0.
    if (d.rela && d.relaent == sizeof(Elf64_Rela)) {
        static Elf64_Rela chunk[256];
        const std::uint64_t total = d.relasz / sizeof(Elf64_Rela);
        std::uint64_t offset = 0;
        for (std::uint64_t done = 0; done < total; done += 256) {
            const std::uint64_t n = total - done < 256 ? total - done : 256;
            if (!image.OffsetOf(d.rela + done * sizeof(Elf64_Rela), n * sizeof(Elf64_Rela), offset) ||
                !ReadAt(f, offset, chunk, n * sizeof(Elf64_Rela))) {
                break;
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                if (ELF64_R_TYPE(chunk[i].r_info) == CopyRelocation && ELF64_R_SYM(chunk[i].r_info) == levelIndex) {
                    Begin() << shown << ": its " << LevelSymbol
                            << " is a copy of a shared library's, made by the loader after the launcher writes it (a "
                               "copy relocation); define the byte in the program itself (link the shell's library "
                               "statically)";
                    Finish(StatusCannotRun);
                }
            }
        }
    }

    bool writable = false;
    for (std::size_t i = 0; i < segmentCount; ++i) {
        const Elf64_Phdr& seg = segments[i];
        writable |= seg.p_type == PT_LOAD && (seg.p_flags & PF_W) && target.levelAddress >= seg.p_vaddr &&
                    target.levelAddress - seg.p_vaddr < seg.p_memsz;
    }
    if (!writable) {
        Begin() << shown << ": " << LevelSymbol << " is not in a writable segment";
        Finish(StatusCannotRun);
    }
    return target;
}

}  // namespace launch
