// Finding an exported variable in a PE file (PE32 or PE32+) as it lies on
// disk, before the program is started. Pure: no printing, no library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

enum class Result { NotPe, NotFound, Found };

struct Lookup {
    Result result = Result::NotPe;
    std::uint32_t rva = 0;  // of the export, from the image's base
    bool pe32Plus = false;  // a 64-bit image, when the file is a PE file
    std::uint64_t nameOffset = 0;  // where the name found lies in the file
};

// A data export named name in the file's bytes; every offset is checked
// against size, so a damaged file ends in NotPe or NotFound.
Lookup FindExport(const unsigned char* file, std::size_t size, const char* name);

}  // namespace pe
