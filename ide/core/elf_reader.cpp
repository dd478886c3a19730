// Finds the byte in an executable through PT_DYNAMIC and its hash table, so
// that a file without section headers is read as the loader reads it. Every
// field is decoded from its bytes, whatever the byte order of the reader's
// own processor, and every offset is checked against the file's size.
#include "ide/core/elf_reader.h"

namespace elf {

namespace {

// The sizes and numbers of the 64-bit format.
constexpr std::uint64_t HeaderSize = 64, SegmentSize = 56, DynamicSize = 16, SymbolSize = 24, RelaSize = 24;
constexpr std::uint32_t Load = 1, DynamicType = 2;  // PT_LOAD, PT_DYNAMIC
constexpr std::uint32_t Writable = 2;  // PF_W
constexpr std::uint16_t Executable = 2, Shared = 3;  // ET_EXEC, ET_DYN
constexpr std::uint8_t Object = 1;  // STT_OBJECT
// The kernel refuses a program header table larger than this.
constexpr std::uint64_t SegmentTableLimit = 65536;
constexpr std::size_t LoadLimit = SegmentTableLimit / SegmentSize;
// A chain through a damaged table ends here rather than going round for ever;
// sooner in a small file, whose every chain word is 4 bytes of it.
constexpr std::uint64_t ChainLimit = 1 << 20;

std::uint64_t Little(const unsigned char* p, int size)
{
    std::uint64_t value = 0;
    for (int i = size; i-- > 0;) {
        value = value << 8 | p[i];
    }
    return value;
}

bool Read(const Source& f, std::uint64_t offset, void* to, std::uint64_t count)
{
    return offset <= f.size && count <= f.size - offset && (count == 0 || f.read(f.context, offset, to, count));
}

struct Segment {
    std::uint64_t offset, vaddr, filesz, memsz;
    bool writable;
};

struct Image {
    // Its loads are left unset, not cleared: only loadCount of them are read.
    explicit Image(const Source& f) : file(f) { }

    const Source& file;
    Segment loads[LoadLimit];
    std::size_t loadCount = 0;

    // The file offset of count bytes at vaddr, if a loaded segment holds them from the file.
    bool OffsetOf(std::uint64_t vaddr, std::uint64_t count, std::uint64_t& offset) const
    {
        for (std::size_t i = 0; i < loadCount; ++i) {
            const Segment& s = loads[i];
            if (vaddr >= s.vaddr && vaddr - s.vaddr <= s.filesz && count <= s.filesz - (vaddr - s.vaddr) &&
                s.offset <= ~std::uint64_t(0) - (vaddr - s.vaddr)) {
                offset = s.offset + (vaddr - s.vaddr);
                return true;
            }
        }
        return false;
    }
    bool ReadMapped(std::uint64_t vaddr, void* to, std::uint64_t count) const
    {
        std::uint64_t offset = 0;
        return OffsetOf(vaddr, count, offset) && Read(file, offset, to, count);
    }
    bool Word(std::uint64_t vaddr, std::uint32_t& out) const
    {
        unsigned char bytes[4];
        if (!ReadMapped(vaddr, bytes, 4)) {
            return false;
        }
        out = static_cast<std::uint32_t>(Little(bytes, 4));
        return true;
    }
};

struct Dynamic {
    std::uint64_t symtab = 0, strtab = 0, strsz = 0, syment = 0, hash = 0, gnuHash = 0;
    std::uint64_t rela = 0, relasz = 0, relaent = 0;
};

struct Symbol {
    std::uint32_t name;
    std::uint8_t info;
    std::uint16_t section;
    std::uint64_t value, size;
};

std::size_t Length(const char* s)
{
    std::size_t n = 0;
    while (s[n]) {
        ++n;
    }
    return n;
}

bool NameIs(const Image& image, const Dynamic& d, std::uint32_t index, const char* wanted, std::size_t size)
{
    char text[256];
    if (size + 1 > sizeof text || index >= d.strsz || d.strsz - index <= size ||
        !image.ReadMapped(d.strtab + index, text, size + 1)) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] != wanted[i]) {
            return false;
        }
    }
    return text[size] == '\0';
}

// The byte as the loader finds a name: through the program's hash table,
// reading only the symbols of one chain. 0 if the program does not define it.
std::uint64_t FindSymbol(const Image& image, const Dynamic& d, const char* name, Symbol& found)
{
    const std::size_t size = Length(name);
    const std::uint64_t limit = image.file.size / 4 < ChainLimit ? image.file.size / 4 + 1 : ChainLimit;
    auto matches = [&](std::uint64_t index) {
        unsigned char raw[SymbolSize];
        if (!image.ReadMapped(d.symtab + index * SymbolSize, raw, SymbolSize)) {
            return false;
        }
        const Symbol sym{static_cast<std::uint32_t>(Little(raw, 4)), raw[4],
                         static_cast<std::uint16_t>(Little(raw + 6, 2)), Little(raw + 8, 8), Little(raw + 16, 8)};
        if (sym.section != 0 && (sym.info & 0xf) == Object && sym.size >= 1 && NameIs(image, d, sym.name, name, size)) {
            found = sym;
            return true;
        }
        return false;
    };
    std::uint32_t header[4] = {};
    auto readHeader = [&](std::uint64_t at) {
        unsigned char raw[16];
        if (!image.ReadMapped(at, raw, 16)) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            header[i] = static_cast<std::uint32_t>(Little(raw + 4 * i, 4));
        }
        return true;
    };
    if (d.gnuHash) {
        if (readHeader(d.gnuHash) && header[0]) {
            std::uint32_t h = 5381;
            for (std::size_t i = 0; i < size; ++i) {
                h = h * 33 + static_cast<unsigned char>(name[i]);
            }
            const std::uint64_t bucketsAt = d.gnuHash + 16 + std::uint64_t(header[2]) * 8;
            std::uint32_t bucket = 0, chain = 0;
            image.Word(bucketsAt + (h % header[0]) * 4, bucket);
            const std::uint64_t chainsAt = bucketsAt + std::uint64_t(header[0]) * 4;
            for (std::uint64_t index = bucket, n = 0; index >= header[1] && index && n < limit; ++index, ++n) {
                if (!image.Word(chainsAt + (index - header[1]) * 4, chain)) {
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
        if (readHeader(d.hash) && header[0]) {
            std::uint32_t h = 0;
            for (std::size_t i = 0; i < size; ++i) {
                h = (h << 4) + static_cast<unsigned char>(name[i]);
                h = (h ^ ((h & 0xf0000000u) >> 24)) & 0x0fffffffu;
            }
            std::uint32_t index = 0;
            image.Word(d.hash + 8 + (h % header[0]) * 4, index);
            const std::uint64_t chainsAt = d.hash + 8 + std::uint64_t(header[0]) * 4;
            for (std::uint64_t n = 0; index && index < header[1] && n < limit; ++n) {
                if (matches(index)) {
                    return index;
                }
                if (!image.Word(chainsAt + std::uint64_t(index) * 4, index)) {
                    break;
                }
            }
        }
    }
    return 0;
}

void ReadDynamic(const Source& f, std::uint64_t offset, std::uint64_t filesz, Dynamic& d)
{
    const std::uint64_t count = filesz / DynamicSize;
    if (offset > f.size || count > (f.size - offset) / DynamicSize) {
        return;
    }
    unsigned char chunk[64 * DynamicSize];
    for (std::uint64_t done = 0; done < count; done += 64) {
        const std::uint64_t n = count - done < 64 ? count - done : 64;
        if (!Read(f, offset + done * DynamicSize, chunk, n * DynamicSize)) {
            return;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t tag = Little(chunk + i * DynamicSize, 8);
            const std::uint64_t value = Little(chunk + i * DynamicSize + 8, 8);
            switch (tag) {
            case 0:  // DT_NULL
                return;
            case 4:
                d.hash = value;
                break;
            case 5:
                d.strtab = value;
                break;
            case 6:
                d.symtab = value;
                break;
            case 7:
                d.rela = value;
                break;
            case 8:
                d.relasz = value;
                break;
            case 9:
                d.relaent = value;
                break;
            case 10:
                d.strsz = value;
                break;
            case 11:
                d.syment = value;
                break;
            case 0x6ffffef5:  // DT_GNU_HASH
                d.gnuHash = value;
                break;
            default:
                break;
            }
        }
    }
}

// Whether the loader would copy a shared library's byte over the program's
// after the launcher wrote it: the program would see 0.
bool CopyRelocated(const Image& image, const Dynamic& d, std::uint64_t symbolIndex, const Machine& machine)
{
    if (!d.rela || d.relaent != RelaSize) {
        return false;
    }
    unsigned char chunk[256 * RelaSize];
    const std::uint64_t total = d.relasz / RelaSize;
    for (std::uint64_t done = 0; done < total; done += 256) {
        const std::uint64_t n = total - done < 256 ? total - done : 256;
        if (!image.ReadMapped(d.rela + done * RelaSize, chunk, n * RelaSize)) {
            return false;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t info = Little(chunk + i * RelaSize + 8, 8);
            if ((info & 0xffffffffu) == machine.copyRelocation && info >> 32 == symbolIndex) {
                return true;
            }
        }
    }
    return false;
}

bool SpanRead(void* context, std::uint64_t offset, void* to, std::uint64_t count)
{
    const auto& span = *static_cast<const Span*>(context);
    if (offset > span.size || count > span.size - offset) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(to);
    for (std::uint64_t i = 0; i < count; ++i) {
        out[i] = span.data[offset + i];
    }
    return true;
}

}  // namespace

Source SpanSource(const Span& span) { return Source{const_cast<Span*>(&span), SpanRead, span.size}; }

Target Inspect(const Source& f, const Machine& machine, const char* symbol)
{
    Target target;
    unsigned char header[HeaderSize] = {};
    const bool elf =
        Read(f, 0, header, 4) && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    if (!elf) {
        const bool script = Read(f, 0, header, 2) && header[0] == '#' && header[1] == '!';
        target.problem = script ? Problem::Script : Problem::NotElf;
        return target;
    }
    if (Read(f, 4, header + 4, 1) && header[4] == 1 /* ELFCLASS32 */) {
        target.problem = Problem::ThirtyTwoBit;
        return target;
    }
    target.problem = Problem::OtherMachine;
    if (!Read(f, 0, header, HeaderSize) || header[4] != 2 /* ELFCLASS64 */ || header[5] != 1 /* ELFDATA2LSB */ ||
        Little(header + 18, 2) != machine.id) {
        return target;
    }
    const std::uint64_t type = Little(header + 16, 2);
    if (type != Executable && type != Shared) {
        target.problem = Problem::NotExecutable;
        return target;
    }
    target.positionIndependent = type == Shared;
    target.entry = Little(header + 24, 8);

    const std::uint64_t phoff = Little(header + 32, 8);
    const std::uint64_t phentsize = Little(header + 54, 2);
    const std::uint64_t phnum = Little(header + 56, 2);
    if (phentsize == SegmentSize && phnum * SegmentSize > SegmentTableLimit) {
        return target;
    }
    // A table of another entry size, or one not inside the file, is no table.
    const bool table = phentsize == SegmentSize && phoff <= f.size && phnum <= (f.size - phoff) / SegmentSize;
    Image image(f);
    std::uint64_t dynamicOffset = 0, dynamicSize = 0;
    bool dynamic = false;
    // Read 16 at a time: one read for the program headers of most programs.
    unsigned char chunk[16 * SegmentSize];
    for (std::uint64_t i = 0; table && i < phnum; ++i) {
        if (i % 16 == 0 && !Read(f, phoff + i * SegmentSize, chunk, (phnum - i < 16 ? phnum - i : 16) * SegmentSize)) {
            image.loadCount = 0;
            dynamic = false;
            break;
        }
        const unsigned char* raw = chunk + i % 16 * SegmentSize;
        const std::uint32_t kind = static_cast<std::uint32_t>(Little(raw, 4));
        if (kind == Load) {
            image.loads[image.loadCount++] = Segment{Little(raw + 8, 8), Little(raw + 16, 8), Little(raw + 32, 8),
                                                     Little(raw + 40, 8), (Little(raw + 4, 4) & Writable) != 0};
        } else if (kind == DynamicType) {
            dynamic = true;
            dynamicOffset = Little(raw + 8, 8);
            dynamicSize = Little(raw + 32, 8);
        }
    }
    Dynamic d;
    if (dynamic) {
        ReadDynamic(f, dynamicOffset, dynamicSize, d);
    }
    std::uint64_t unused = 0;
    if (!d.symtab || !d.strtab || d.syment != SymbolSize || !(d.hash || d.gnuHash) ||
        !image.OffsetOf(d.symtab, SymbolSize, unused)) {
        target.problem = Problem::NoDynamicSymbols;
        return target;
    }
    Symbol level{};
    const std::uint64_t levelIndex = FindSymbol(image, d, symbol, level);
    if (!levelIndex) {
        target.problem = Problem::NoLevel;
        return target;
    }
    if (CopyRelocated(image, d, levelIndex, machine)) {
        target.problem = Problem::CopyRelocated;
        return target;
    }
    bool writable = false;
    for (std::size_t i = 0; i < image.loadCount; ++i) {
        const Segment& s = image.loads[i];
        writable |= s.writable && level.value >= s.vaddr && level.value - s.vaddr < s.memsz;
    }
    if (!writable) {
        target.problem = Problem::NotWritable;
        return target;
    }
    target.problem = Problem::None;
    target.levelAddress = level.value;
    return target;
}

}  // namespace elf
