// Finding the debugger-notification byte in an ELF executable, as the
// program's loader sees the file: through its program headers and PT_DYNAMIC.
// Pure: it reads through a Source and neither prints nor exits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace elf {

// The file, read piece by piece, never whole: a program may be larger than
// the address space a limit leaves the launcher (ulimit -v). Inspect asks
// only for bytes inside [0, size); read gives all of them or returns false.
struct Source {
    void* context;
    bool (*read)(void* context, std::uint64_t offset, void* to, std::uint64_t count);
    std::uint64_t size;
};

// Bytes in memory as a Source.
struct Span {
    const unsigned char* data;
    std::uint64_t size;
};
Source SpanSource(const Span& span);

// The processor the launcher runs programs for.
struct Machine {
    std::uint16_t id;  // e_machine
    std::uint32_t copyRelocation;  // its R_*_COPY
};
constexpr Machine X86_64{62, 5};
constexpr Machine Aarch64{183, 1024};

enum class Problem {
    None,
    Script,  // starts with #!
    NotElf,
    ThirtyTwoBit,
    OtherMachine,  // another class, byte order or processor, or headers the kernel would refuse
    NotExecutable,  // an object file or a core dump
    NoDynamicSymbols,
    NoLevel,
    CopyRelocated,  // the loader would copy a library's byte over it
    NotWritable,
};

struct Target {
    Problem problem = Problem::NotElf;
    bool positionIndependent = false;
    std::uint64_t entry = 0;  // as linked
    std::uint64_t levelAddress = 0;  // as linked; set when problem is None
};

// Where the byte named symbol is, in a 64-bit little-endian executable for machine.
Target Inspect(const Source& file, const Machine& machine, const char* symbol);

}  // namespace elf
