// Small executables made up byte by byte, for the launcher core's tests and
// the seeds of its fuzz targets: ELF files as Shape says, PE files with one export.
#pragma once

#include "ide/core/elf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace launch_images {

inline void Put16(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value)
{
    image[at] = static_cast<unsigned char>(value);
    image[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline void Put32(std::vector<unsigned char>& image, std::size_t at, std::uint32_t value)
{
    Put16(image, at, value & 0xffff);
    Put16(image, at + 2, value >> 16);
}

constexpr std::uint32_t DataRva = 0x1100;
constexpr std::size_t NameOffset = 0x234;

// An executable with one section and one exported name, as a linker lays it
// out: PE32 or PE32+.
inline std::vector<unsigned char> MadeUpImage(bool plus, const char* name, std::uint32_t functionRva = DataRva)
{
    std::vector<unsigned char> image(0x400, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3c, 0x40);
    std::memcpy(&image[0x40], "PE\0\0", 4);
    const std::uint32_t optionalSize = plus ? 240 : 224;
    Put16(image, 0x44, plus ? 0x8664 : 0x14c);
    Put16(image, 0x46, 1);  // sections
    Put16(image, 0x54, optionalSize);
    const std::size_t optional = 0x58;
    Put16(image, optional, plus ? 0x20b : 0x10b);
    const std::size_t directories = optional + (plus ? 108 : 92);
    Put32(image, directories, 16);
    Put32(image, directories + 4, 0x1000);  // export directory
    Put32(image, directories + 8, 0x60);
    const std::size_t section = optional + optionalSize;
    Put32(image, section + 12, 0x1000);  // VirtualAddress
    Put32(image, section + 16, 0x200);  // SizeOfRawData
    Put32(image, section + 20, 0x200);  // PointerToRawData
    Put32(image, 0x200 + 20, 1);  // functions
    Put32(image, 0x200 + 24, 1);  // names
    Put32(image, 0x200 + 28, 0x1028);
    Put32(image, 0x200 + 32, 0x102c);
    Put32(image, 0x200 + 36, 0x1030);
    Put32(image, 0x228, functionRva);
    Put32(image, 0x22c, 0x1034);
    Put16(image, 0x230, 0);
    std::memcpy(&image[NameOffset], name, std::strlen(name) + 1);
    return image;
}

inline constexpr char Level[] = "debugger_notification_level";

enum class Hash { Sysv, Gnu, None };

// What the made-up executable is like; each case changes a field or two.
struct Shape {
    std::uint16_t type = 2;  // ET_EXEC
    std::uint16_t machine = elf::X86_64.id;
    Hash hash = Hash::Sysv;
    const char* name = Level;
    std::uint8_t symbolType = 1;  // STT_OBJECT
    std::uint16_t section = 5;  // defined; 0 is undefined
    std::uint64_t symbolSize = 1;
    bool writable = true;
    bool dynamic = true;
    std::uint64_t syment = 24;
    bool inBss = false;  // the byte past the file's bytes, in memory only
    std::uint32_t relocationType = 0;  // a relocation of the byte, if not 0
    std::uint32_t relocatedSymbol = 2;
};

struct Made {
    std::vector<unsigned char> bytes;
    std::uint64_t base = 0;
    std::uint64_t levelAddress = 0;
    std::uint64_t entry = 0;
    std::size_t hashOffset = 0;
    std::size_t needed = 0;  // the bytes the reader needs to find the byte
};

inline void Put(std::vector<unsigned char>& image, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        image[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline std::uint32_t GnuHash(const char* name)
{
    std::uint32_t h = 5381;
    for (; *name; ++name) {
        h = h * 33 + static_cast<unsigned char>(*name);
    }
    return h;
}

// Header, program headers, dynamic section, symbols, names, hash table, a
// relocation and the byte, in one loaded segment from the file's start.
inline Made Make(const Shape& shape)
{
    constexpr std::size_t PhOff = 64, DynOff = PhOff + 2 * 56, SymOff = DynOff + 12 * 16, StrOff = SymOff + 3 * 24;
    const std::string strings = std::string(1, '\0') + "other_byte" + '\0' + shape.name + '\0';
    const std::size_t hashOff = (StrOff + strings.size() + 7) & ~std::size_t(7);
    const std::size_t hashSize = 40;
    const std::size_t relaOff = hashOff + hashSize, dataOff = relaOff + 24;
    Made made;
    made.base = shape.type == 2 ? 0x400000 : 0;
    made.bytes.assign(dataOff + 8, 0);
    auto& b = made.bytes;
    const std::uint64_t base = made.base;
    made.entry = base + 0x40;
    made.levelAddress = shape.inBss ? base + b.size() + 0x10 : base + dataOff;

    std::memcpy(&b[0],
                "\x7f"
                "ELF\x02\x01\x01",
                7);
    Put(b, 16, shape.type, 2);
    Put(b, 18, shape.machine, 2);
    Put(b, 20, 1, 4);
    Put(b, 24, made.entry, 8);
    Put(b, 32, PhOff, 8);
    Put(b, 52, 64, 2);
    Put(b, 54, 56, 2);
    Put(b, 56, 2, 2);

    Put(b, PhOff, 1, 4);  // PT_LOAD
    Put(b, PhOff + 4, shape.writable ? 6 : 4, 4);
    Put(b, PhOff + 8, 0, 8);
    Put(b, PhOff + 16, base, 8);
    Put(b, PhOff + 32, b.size(), 8);
    Put(b, PhOff + 40, b.size() + 0x100, 8);
    Put(b, PhOff + 56, shape.dynamic ? 2 : 4, 4);  // PT_DYNAMIC, or PT_NOTE
    Put(b, PhOff + 56 + 8, DynOff, 8);
    Put(b, PhOff + 56 + 16, base + DynOff, 8);
    Put(b, PhOff + 56 + 32, 12 * 16, 8);

    std::size_t d = DynOff;
    auto entry = [&](std::uint64_t tag, std::uint64_t value) {
        Put(b, d, tag, 8);
        Put(b, d + 8, value, 8);
        d += 16;
    };
    if (shape.hash != Hash::None) {
        entry(shape.hash == Hash::Sysv ? 4 : 0x6ffffef5, base + hashOff);
    }
    entry(5, base + StrOff);
    entry(6, base + SymOff);
    entry(10, strings.size());
    entry(11, shape.syment);
    if (shape.relocationType) {
        entry(7, base + relaOff);
        entry(8, 24);
        entry(9, 24);
    }
    entry(0, 0);

    // Symbol 1 another byte, 2 the one looked for.
    Put(b, SymOff + 24, 1, 4);
    Put(b, SymOff + 24 + 4, 0x11, 1);
    Put(b, SymOff + 24 + 6, 5, 2);
    Put(b, SymOff + 24 + 8, base + dataOff + 4, 8);
    Put(b, SymOff + 24 + 16, 1, 8);
    Put(b, SymOff + 48, 1 + std::strlen("other_byte") + 1, 4);
    Put(b, SymOff + 48 + 4, 0x10 | shape.symbolType, 1);
    Put(b, SymOff + 48 + 6, shape.section, 2);
    Put(b, SymOff + 48 + 8, made.levelAddress, 8);
    Put(b, SymOff + 48 + 16, shape.symbolSize, 8);
    std::memcpy(&b[StrOff], strings.data(), strings.size());

    if (shape.hash == Hash::Sysv) {
        // One bucket: 2, then 1, then the end.
        const std::uint32_t words[] = {1, 3, 2, 0, 0, 1};
        for (int i = 0; i < 6; ++i) {
            Put(b, hashOff + 4 * i, words[i], 4);
        }
    } else if (shape.hash == Hash::Gnu) {
        // One bucket from symbol 1, a bloom word the reader does not need, the chain's hashes.
        Put(b, hashOff, 1, 4);
        Put(b, hashOff + 4, 1, 4);
        Put(b, hashOff + 8, 1, 4);
        Put(b, hashOff + 12, 6, 4);
        Put(b, hashOff + 16, ~std::uint64_t(0), 8);
        Put(b, hashOff + 24, 1, 4);
        Put(b, hashOff + 28, GnuHash("other_byte") & ~1u, 4);
        Put(b, hashOff + 32, GnuHash(shape.name) | 1, 4);
    }
    if (shape.relocationType) {
        Put(b, relaOff, made.levelAddress, 8);
        Put(b, relaOff + 8, std::uint64_t(shape.relocatedSymbol) << 32 | shape.relocationType, 8);
    }
    // The relocations are read after the byte is found: a file cut there is
    // read as one without them.
    made.hashOffset = hashOff;
    made.needed = hashOff + (shape.hash == Hash::Gnu ? 36 : 16);  // the byte is the first symbol of its chain
    return made;
}

inline Made MakeGnu(Shape shape)
{
    shape.hash = Hash::Gnu;
    return Make(shape);
}

}  // namespace launch_images
