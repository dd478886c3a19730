// libFuzzer target over the launcher core's PE export reader: any file is
// read inside its bytes (the sanitizers see every byte past them), and an
// export found is the name asked for, outside the export directory.
#include "ide/core/pe_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t Little(const std::uint8_t* p, int size)
{
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) {
        value = value << 8 | p[i];
    }
    return value;
}

void Check(const std::uint8_t* data, std::size_t size, const char* name)
{
    const pe::Lookup lookup = pe::FindExport(data, size, name);
    if (lookup.result != pe::Result::Found) {
        return;
    }
    const std::size_t length = std::strlen(name) + 1;
    if (size < 64 || data[0] != 'M' || data[1] != 'Z' || lookup.rva == 0 || lookup.nameOffset > size ||
        size - lookup.nameOffset < length || std::memcmp(data + lookup.nameOffset, name, length) != 0) {
        std::abort();
    }
    const std::uint64_t nt = Little(data + 0x3c, 4);
    if (nt + 24 + 2 > size || std::memcmp(data + nt, "PE\0\0", 4) != 0) {
        std::abort();
    }
    const std::uint32_t magic = Little(data + nt + 24, 2);
    if (lookup.pe32Plus != (magic == 0x20b) || (magic != 0x10b && magic != 0x20b)) {
        std::abort();
    }
    const std::uint64_t directories = nt + 24 + (lookup.pe32Plus ? 108 : 92);
    if (directories + 12 > size) {
        std::abort();
    }
    const std::uint32_t exportRva = Little(data + directories + 4, 4), exportSize = Little(data + directories + 8, 4);
    if (lookup.rva >= exportRva && lookup.rva - exportRva < exportSize) {
        std::abort();  // a forwarder taken for a variable
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Check(data, size, "debugger_notification_level");
    Check(data, size, "x");
    const pe::Lookup first = pe::FindExport(data, size, "debugger_notification_level");
    const pe::Lookup second = pe::FindExport(data, size, "debugger_notification_level");
    if (first.result != second.result || first.rva != second.rva || first.pe32Plus != second.pe32Plus) {
        std::abort();
    }
    return 0;
}
