// Reads a PE file's headers, sections and export directory by their offsets,
// for 32-bit and 64-bit images alike; no library needed.
#include "ide/core/pe_reader.h"

namespace pe {

namespace {

constexpr std::uint16_t Pe32 = 0x10b;
constexpr std::uint16_t Pe32Plus = 0x20b;

class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) { }
    bool Has(std::uint64_t offset, std::uint64_t count) const { return offset <= size_ && count <= size_ - offset; }
    std::uint32_t U16(std::uint64_t offset) const
    {
        return Has(offset, 2) ? std::uint32_t(data_[offset] | data_[offset + 1] << 8) : 0;
    }
    std::uint32_t U32(std::uint64_t offset) const { return Has(offset, 4) ? U16(offset) | U16(offset + 2) << 16 : 0; }
    // Whether the count bytes at offset, inside the file, are text's.
    bool Holds(std::uint64_t offset, const char* text, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (data_[offset + i] != static_cast<unsigned char>(text[i])) {
                return false;
            }
        }
        return true;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
};

struct Sections {
    const Bytes& file;
    std::uint64_t table;
    std::uint32_t count;

    // The file offset of an RVA; false if no section holds it in the file.
    bool Offset(std::uint32_t rva, std::uint64_t& offset) const
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t s = table + 40 * std::uint64_t(i);
            if (!file.Has(s, 40)) {
                return false;  // the rest of the table is not in the file
            }
            const std::uint32_t address = file.U32(s + 12), rawSize = file.U32(s + 16), raw = file.U32(s + 20);
            if (rva >= address && rva - address < rawSize) {
                offset = std::uint64_t(raw) + (rva - address);
                return true;
            }
        }
        return false;
    }
};

}  // namespace

Lookup FindExport(const unsigned char* data, std::size_t size, const char* name)
{
    const Bytes file(data, size);
    Lookup lookup;
    if (!file.Has(0, 64) || file.U16(0) != 0x5a4d) {  // "MZ"
        return lookup;
    }
    const std::uint64_t nt = file.U32(0x3c);
    if (!file.Has(nt, 24) || file.U32(nt) != 0x00004550) {  // "PE\0\0"
        return lookup;
    }
    const std::uint32_t sectionCount = file.U16(nt + 6);
    const std::uint32_t optionalSize = file.U16(nt + 20);
    const std::uint64_t optional = nt + 24;
    const std::uint32_t magic = file.U16(optional);
    std::uint64_t directoryCountAt = 0;
    if (magic == Pe32) {
        directoryCountAt = optional + 92;
    } else if (magic == Pe32Plus) {
        directoryCountAt = optional + 108;
        lookup.pe32Plus = true;
    } else {
        return lookup;
    }
    if (directoryCountAt + 12 > optional + optionalSize) {
        return lookup;
    }
    lookup.result = Result::NotFound;
    const std::uint32_t directoryCount = file.U32(directoryCountAt);
    const std::uint32_t exportRva = file.U32(directoryCountAt + 4);
    const std::uint32_t exportSize = file.U32(directoryCountAt + 8);
    const Sections sections{file, optional + optionalSize, sectionCount};
    std::uint64_t directory = 0;
    if (directoryCount < 1 || exportRva == 0 || exportSize < 40 || !sections.Offset(exportRva, directory) ||
        !file.Has(directory, 40)) {
        return lookup;
    }
    const std::uint32_t functionCount = file.U32(directory + 20);
    const std::uint32_t nameCount = file.U32(directory + 24);
    const std::uint32_t functions = file.U32(directory + 28);
    const std::uint32_t names = file.U32(directory + 32);
    const std::uint32_t ordinals = file.U32(directory + 36);
    std::size_t wanted = 1;
    while (name[wanted - 1]) {
        ++wanted;
    }
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        // A count larger than the table the file holds ends with the file.
        if (!sections.Offset(names + 4 * i, at) || !file.Has(at, 4)) {
            return lookup;
        }
        std::uint64_t text = 0;
        if (!sections.Offset(file.U32(at), text) || !file.Has(text, wanted) || !file.Holds(text, name, wanted)) {
            continue;
        }
        const std::uint32_t ordinal = sections.Offset(ordinals + 2 * i, at) ? file.U16(at) : functionCount;
        if (ordinal >= functionCount || !sections.Offset(functions + 4 * ordinal, at)) {
            return lookup;
        }
        const std::uint32_t rva = file.U32(at);
        // A forwarder points into the export directory itself: not a variable.
        if (rva == 0 || (rva >= exportRva && rva - exportRva < exportSize)) {
            return lookup;
        }
        lookup.result = Result::Found;
        lookup.rva = rva;
        lookup.nameOffset = text;
        return lookup;
    }
    return lookup;
}

}  // namespace pe
