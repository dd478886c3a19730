// The core's ELF reader on small executables made up here, byte by byte: what
// it finds, what it refuses and why, and that it reads only inside the file.
#include "ide/core/elf_reader.h"
#include "ide/core/messages.h"
#include "launch_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using launch_images::Hash;
using launch_images::Level;
using launch_images::Made;
using launch_images::Make;
using launch_images::MakeGnu;
using launch_images::Put;
using launch_images::Shape;

// Bytes as the reader's Source, failing the test on any read outside them.
struct Checked {
    const std::vector<unsigned char>* bytes;
    int outside = 0;
    static bool Read(void* context, std::uint64_t offset, void* to, std::uint64_t count)
    {
        auto& self = *static_cast<Checked*>(context);
        const std::uint64_t size = self.bytes->size();
        if (offset > size || count > size - offset) {
            ++self.outside;
            return false;
        }
        std::memcpy(to, self.bytes->data() + offset, count);
        return true;
    }
};

elf::Target InspectChecked(const std::vector<unsigned char>& bytes, const elf::Machine& machine = elf::X86_64)
{
    Checked checked{&bytes};
    const elf::Target target = elf::Inspect(elf::Source{&checked, Checked::Read, bytes.size()}, machine, Level);
    EXPECT_EQ(checked.outside, 0) << "read outside the file";
    return target;
}

TEST(ElfReader, FindsTheByteInExecutablesOfEveryKind)
{
    struct Case {
        const char* label;
        Shape shape;
        bool gnu;
        elf::Machine machine;
    };
    const auto pie = [] {
        Shape s;
        s.type = 3;
        return s;
    }();
    const auto arm = [] {
        Shape s;
        s.machine = elf::Aarch64.id;
        return s;
    }();
    const auto bss = [] {
        Shape s;
        s.inBss = true;
        return s;
    }();
    const auto otherRelocation = [] {
        Shape s;
        s.relocationType = 1;  // R_X86_64_64 of the byte: no copy
        return s;
    }();
    const auto otherCopy = [] {
        Shape s;
        s.relocationType = elf::X86_64.copyRelocation;
        s.relocatedSymbol = 1;  // another symbol copied
        return s;
    }();
    const Case cases[] = {
        {"fixed address, SysV hash", Shape{}, false, elf::X86_64},
        {"position independent, SysV hash", pie, false, elf::X86_64},
        {"fixed address, GNU hash", Shape{}, true, elf::X86_64},
        {"position independent, GNU hash", pie, true, elf::X86_64},
        {"64-bit ARM", arm, false, elf::Aarch64},
        {"in memory only (.bss)", bss, false, elf::X86_64},
        {"relocated, not copied", otherRelocation, false, elf::X86_64},
        {"another symbol copied", otherCopy, false, elf::X86_64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Made made = c.gnu ? MakeGnu(c.shape) : Make(c.shape);
        const elf::Target target = InspectChecked(made.bytes, c.machine);
        EXPECT_EQ(target.problem, elf::Problem::None);
        EXPECT_EQ(target.positionIndependent, c.shape.type == 3);
        EXPECT_EQ(target.entry, made.entry);
        EXPECT_EQ(target.levelAddress, made.levelAddress);
    }
}

TEST(ElfReader, SaysWhyTheByteCannotBeSet)
{
    struct Case {
        const char* label;
        void (*change)(Shape&);
        elf::Problem problem;
    };
    const Case cases[] = {
        {"another name only", [](Shape& s) { s.name = "debugger_notification_levels"; }, elf::Problem::NoLevel},
        {"a function, not a variable", [](Shape& s) { s.symbolType = 2; }, elf::Problem::NoLevel},
        {"undefined, imported", [](Shape& s) { s.section = 0; }, elf::Problem::NoLevel},
        {"of no size", [](Shape& s) { s.symbolSize = 0; }, elf::Problem::NoLevel},
        {"no hash table", [](Shape& s) { s.hash = Hash::None; }, elf::Problem::NoDynamicSymbols},
        {"no PT_DYNAMIC", [](Shape& s) { s.dynamic = false; }, elf::Problem::NoDynamicSymbols},
        {"symbols of another size", [](Shape& s) { s.syment = 16; }, elf::Problem::NoDynamicSymbols},
        {"copied by the loader", [](Shape& s) { s.relocationType = elf::X86_64.copyRelocation; },
         elf::Problem::CopyRelocated},
        {"read-only", [](Shape& s) { s.writable = false; }, elf::Problem::NotWritable},
        {"an object file", [](Shape& s) { s.type = 1; }, elf::Problem::NotExecutable},
        {"a core dump", [](Shape& s) { s.type = 4; }, elf::Problem::NotExecutable},
        {"for another processor", [](Shape& s) { s.machine = elf::Aarch64.id; }, elf::Problem::OtherMachine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shape shape;
        c.change(shape);
        EXPECT_EQ(InspectChecked(Make(shape).bytes).problem, c.problem);
    }
}

TEST(ElfReader, TellsOtherFilesAndFormatsApart)
{
    struct Case {
        const char* label;
        std::string bytes;
        elf::Problem problem;
    };
    const Case cases[] = {
        {"empty", "", elf::Problem::NotElf},
        {"a script", "#!/bin/sh\necho\n", elf::Problem::Script},
        {"a PE file", "MZ\x90", elf::Problem::NotElf},
        {"magic cut short",
         "\x7f"
         "EL",
         elf::Problem::NotElf},
        {"32-bit",
         std::string("\x7f"
                     "ELF\x01\x01\x01",
                     7),
         elf::Problem::ThirtyTwoBit},
        {"64-bit big-endian",
         std::string("\x7f"
                     "ELF\x02\x02\x01",
                     7) +
             std::string(57, '\0'),
         elf::Problem::OtherMachine},
        {"64-bit header cut short",
         std::string("\x7f"
                     "ELF\x02\x01\x01",
                     7) +
             std::string(40, '\0'),
         elf::Problem::OtherMachine},
        {"an unknown class",
         std::string("\x7f"
                     "ELF\x07\x01\x01",
                     7) +
             std::string(57, '\0'),
         elf::Problem::OtherMachine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(InspectChecked(bytes).problem, c.problem);
    }
    // A big-endian file with every header otherwise right is still another machine's.
    Made made = Make(Shape{});
    made.bytes[5] = 2;
    EXPECT_EQ(InspectChecked(made.bytes).problem, elf::Problem::OtherMachine);
}

// Offsets and sizes written over a good image: each points outside the file,
// wraps round or asks for more than there is, and the reader reads nothing
// outside the file for it.
TEST(ElfReader, RefusesOffsetsAndSizesOutsideTheFile)
{
    constexpr std::size_t PhOff = 64, Load = PhOff, Dyn = PhOff + 56;
    constexpr std::uint64_t Huge = ~std::uint64_t(0);
    struct Case {
        const char* label;
        std::size_t at;
        std::uint64_t value;
        int size;
        elf::Problem problem;
    };
    const Case cases[] = {
        {"program headers past the end", 32, 1 << 20, 8, elf::Problem::NoDynamicSymbols},
        {"program headers at the largest offset", 32, Huge, 8, elf::Problem::NoDynamicSymbols},
        {"program headers of another size", 54, 32, 2, elf::Problem::NoDynamicSymbols},
        {"more program headers than the file holds", 56, 1000, 2, elf::Problem::NoDynamicSymbols},
        {"more program headers than the kernel takes", 56, 0xffff, 2, elf::Problem::OtherMachine},
        {"dynamic section past the end", Dyn + 8, 1 << 20, 8, elf::Problem::NoDynamicSymbols},
        {"dynamic section at the largest offset", Dyn + 8, Huge - 8, 8, elf::Problem::NoDynamicSymbols},
        {"dynamic section larger than the file", Dyn + 32, Huge, 8, elf::Problem::NoDynamicSymbols},
        {"segment larger than the file, its tables inside", Load + 32, Huge, 8, elf::Problem::None},
        {"segment offset that wraps round", Load + 8, Huge - 0x20, 8, elf::Problem::NoDynamicSymbols},
        {"segment mapped elsewhere", Load + 16, 0x900000, 8, elf::Problem::NoDynamicSymbols},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Made made = Make(Shape{});
        Put(made.bytes, c.at, c.value, c.size);
        EXPECT_EQ(InspectChecked(made.bytes).problem, c.problem);
    }
}

// The dynamic section's own values: tables elsewhere, sizes too large.
TEST(ElfReader, RefusesTablesOutsideTheSegments)
{
    constexpr std::size_t Dyn = 64 + 2 * 56;
    constexpr std::uint64_t Huge = ~std::uint64_t(0);
    struct Case {
        const char* label;
        bool gnu;
        int entry;  // which dynamic entry's value, in Make's order
        std::uint64_t value;
        elf::Problem problem;
    };
    const Case cases[] = {
        {"hash table unmapped", false, 0, 0x900000, elf::Problem::NoLevel},
        {"GNU table unmapped", true, 0, 0x900000, elf::Problem::NoLevel},
        {"names unmapped", false, 1, 0x900000, elf::Problem::NoLevel},
        {"symbols unmapped", false, 2, 0x900000, elf::Problem::NoDynamicSymbols},
        {"symbols at the top of memory", false, 2, Huge - 8, elf::Problem::NoDynamicSymbols},
        {"names shorter than the name", false, 3, 12, elf::Problem::NoLevel},
        {"names at the top of memory", false, 1, Huge - 4, elf::Problem::NoLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Made made = c.gnu ? MakeGnu(Shape{}) : Make(Shape{});
        Put(made.bytes, Dyn + 16 * c.entry + 8, c.value, 8);
        EXPECT_EQ(InspectChecked(made.bytes).problem, c.problem);
    }
}

// Counts in the hash tables themselves: buckets beyond the table, a chain
// that goes round, relocations far more than the file has.
TEST(ElfReader, EndsInDamagedTables)
{
    const std::size_t hashOff = Make(Shape{}).hashOffset;
    struct Case {
        const char* label;
        bool gnu;
        std::size_t at;  // from the hash table's start
        std::uint32_t value;
        elf::Problem problem;
    };
    const Case cases[] = {
        {"no buckets", false, 0, 0, elf::Problem::NoLevel},
        {"chain count too small", false, 4, 2, elf::Problem::NoLevel},
        {"bucket past the chains", false, 8, 0xfffffff0, elf::Problem::NoLevel},
        {"no GNU buckets", true, 0, 0, elf::Problem::NoLevel},
        {"a bloom filter larger than memory", true, 8, 0xffffffff, elf::Problem::NoLevel},
        {"GNU bucket before the symbols", true, 24, 0, elf::Problem::NoLevel},
        {"GNU chain past the table", true, 24, 0x7fffffff, elf::Problem::NoLevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Made made = c.gnu ? MakeGnu(Shape{}) : Make(Shape{});
        Put(made.bytes, hashOff + c.at, c.value, 4);
        EXPECT_EQ(InspectChecked(made.bytes).problem, c.problem);
    }
    // A chain that leads back to itself is followed a bounded number of times.
    Shape other;
    other.name = "debugger_notification_levels";
    Made loop = Make(other);
    Put(loop.bytes, loop.hashOffset + 12 + 4 * 2, 2, 4);
    EXPECT_EQ(InspectChecked(loop.bytes).problem, elf::Problem::NoLevel);
    // Relocations said to be far more than the file holds are not all read.
    Shape copied;
    copied.relocationType = elf::X86_64.copyRelocation;
    Made many = Make(copied);
    Put(many.bytes, 64 + 2 * 56 + 16 * 6 + 8, ~std::uint64_t(0) / 24 * 24, 8);  // DT_RELASZ
    EXPECT_EQ(InspectChecked(many.bytes).problem, elf::Problem::None);
}

TEST(ElfReader, EveryCutOffCopyIsReadWithinItsBytes)
{
    Shape copied;
    copied.relocationType = elf::X86_64.copyRelocation;
    copied.relocatedSymbol = 1;
    for (const Made& made : {Make(Shape{}), MakeGnu(Shape{}), Make(copied)}) {
        for (std::size_t size = 0; size <= made.bytes.size(); ++size) {
            SCOPED_TRACE(size);
            // A copy of its own size, so that a read past it is one the sanitizers see.
            const std::vector<unsigned char> cut(made.bytes.begin(), made.bytes.begin() + std::ptrdiff_t(size));
            const elf::Target target = InspectChecked(cut);
            EXPECT_EQ(target.problem == elf::Problem::None, size >= made.needed);
        }
    }
}

TEST(ElfReader, ReadsSpansOfBytes)
{
    const Made made = Make(Shape{});
    const elf::Span span{made.bytes.data(), made.bytes.size()};
    const elf::Target target = elf::Inspect(elf::SpanSource(span), elf::X86_64, Level);
    EXPECT_EQ(target.problem, elf::Problem::None);
    EXPECT_EQ(target.levelAddress, made.levelAddress);
    unsigned char byte = 0;
    const elf::Source source = elf::SpanSource(span);
    EXPECT_FALSE(source.read(source.context, made.bytes.size(), &byte, 1));
    EXPECT_TRUE(source.read(source.context, 0, &byte, 1));
    EXPECT_EQ(byte, 0x7f);
}

// The messages both launchers print for each problem, byte for byte.
TEST(ElfReader, ProblemsHaveTheLaunchersTexts)
{
    struct Case {
        elf::Problem problem;
        const char* text;
    };
    const Case cases[] = {
        {elf::Problem::Script, "is a script, not an ELF executable; start the program it runs"},
        {elf::Problem::NotElf, "not an executable for this system (not an ELF file)"},
        {elf::Problem::ThirtyTwoBit, "is a 32-bit program; the launcher starts 64-bit programs only"},
        {elf::Problem::OtherMachine, "not an executable for this system (an ELF file for another machine)"},
        {elf::Problem::NotExecutable, "not an executable (an object file or a core dump)"},
        {elf::Problem::NoDynamicSymbols, "has no dynamic symbol table, so no debugger_notification_level (it is "
                                         "not one of the programs built with the shell)"},
        {elf::Problem::NoLevel,
         "exports no debugger_notification_level (it is not one of the programs built with the shell)"},
        {elf::Problem::CopyRelocated,
         "its debugger_notification_level is a copy of a shared library's, made by the loader after the launcher "
         "writes it (a copy relocation); define the byte in the program itself (link the shell's library "
         "statically)"},
        {elf::Problem::NotWritable, "debugger_notification_level is not in a writable segment"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(launch::ProblemText(c.problem), nullptr);
        EXPECT_STREQ(launch::ProblemText(c.problem), c.text);
    }
    EXPECT_EQ(launch::ProblemText(elf::Problem::None), nullptr);
    EXPECT_STREQ(launch::ProblemText(pe::Result::NotPe), "not an executable for this system (not a PE file)");
    EXPECT_STREQ(launch::ProblemText(pe::Result::NotFound), launch::NoLevelText);
    EXPECT_EQ(launch::ProblemText(pe::Result::Found), nullptr);
}

}  // namespace
