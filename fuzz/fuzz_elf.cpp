// libFuzzer target over the launcher core's ELF reader: any file, for either
// processor, is read only inside its bytes, and a byte found lies in a
// writable segment the file's own program headers map.
#include "ide/core/elf_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char Level[] = "debugger_notification_level";

struct Checked {
    const std::uint8_t* data;
    std::size_t size;
    // Reads that fail at random points, as a file cut while being read would.
    std::uint64_t failAt;
    std::uint64_t reads = 0;
};

bool Read(void* context, std::uint64_t offset, void* to, std::uint64_t count)
{
    auto& c = *static_cast<Checked*>(context);
    if (offset > c.size || count > c.size - offset) {
        std::abort();  // the reader asked for bytes outside the file
    }
    if (++c.reads == c.failAt) {
        return false;
    }
    std::memcpy(to, c.data + offset, count);
    return true;
}

std::uint64_t Little(const std::uint8_t* p, int size)
{
    std::uint64_t value = 0;
    for (int i = size; i-- > 0;) {
        value = value << 8 | p[i];
    }
    return value;
}

// Whether address lies in a writable PT_LOAD of the file, read here on its own.
bool InWritableLoad(const std::uint8_t* data, std::size_t size, std::uint64_t address)
{
    const std::uint64_t phoff = Little(data + 32, 8), phnum = Little(data + 56, 2);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t at = phoff + i * 56;
        if (at > size || size - at < 56) {
            return false;
        }
        const std::uint8_t* p = data + at;
        const std::uint64_t vaddr = Little(p + 16, 8), memsz = Little(p + 40, 8);
        if (Little(p, 4) == 1 && (Little(p + 4, 4) & 2) && address >= vaddr && address - vaddr < memsz) {
            return true;
        }
    }
    return false;
}

// The reads it took, for comparing runs.
std::uint64_t Check(const std::uint8_t* data, std::size_t size, const elf::Machine& machine, std::uint64_t failAt,
                    elf::Target& out)
{
    Checked checked{data, size, failAt};
    const elf::Target target = elf::Inspect(elf::Source{&checked, Read, size}, machine, Level);
    const bool magic = size >= 4 && std::memcmp(data,
                                                "\x7f"
                                                "ELF",
                                                4) == 0;
    switch (target.problem) {
    case elf::Problem::Script:
        if (size < 2 || data[0] != '#' || data[1] != '!' || magic) {
            std::abort();
        }
        break;
    case elf::Problem::NotElf:
        if (magic && failAt == 0) {
            std::abort();
        }
        break;
    case elf::Problem::ThirtyTwoBit:
        if (!magic || size < 5 || data[4] != 1) {
            std::abort();
        }
        break;
    case elf::Problem::None:
        if (!magic || size < 64 || data[4] != 2 || data[5] != 1 || Little(data + 18, 2) != machine.id ||
            target.entry != Little(data + 24, 8) || target.positionIndependent != (Little(data + 16, 2) == 3) ||
            !InWritableLoad(data, size, target.levelAddress)) {
            std::abort();
        }
        break;
    default:
        if (!magic) {
            std::abort();
        }
        break;
    }
    out = target;
    return checked.reads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    elf::Target first, second, other, cut;
    const std::uint64_t reads = Check(data, size, elf::X86_64, 0, first);
    Check(data, size, elf::Aarch64, 0, other);
    // The same file again, a read failing part way: never a result the file does not hold.
    Check(data, size, elf::X86_64, size ? 1 + data[size - 1] % 16 : 1, cut);
    // A file read whole the same way twice gives the same answer by the same reads.
    if (Check(data, size, elf::X86_64, 0, second) != reads || first.problem != second.problem ||
        first.levelAddress != second.levelAddress) {
        std::abort();
    }
    return 0;
}
