// The IDE profile: read, parsed and its problems described by the same code
// in both launchers, which only open the file and print.
#pragma once

#include <cstddef>

namespace profile {

// Larger than this is not a profile.
constexpr std::size_t SizeLimit = std::size_t(1) << 20;

enum class Problem { None, TooLarge, NotNameValue, NulByte, NotUtf8, Utf16 };

struct Entry {
    const char* text;  // NAME=VALUE, not NUL-terminated
    std::size_t size;
    std::size_t nameSize;
};

struct Outcome {
    Problem problem = Problem::None;
    std::size_t line = 0;  // where the problem is, from 1
    const char* lineText = nullptr;
    std::size_t lineSize = 0;
};

using EntrySink = void (*)(void* context, const Entry& entry);

// Up to count bytes of the file into to: how many (0 at its end), or < 0 on
// a failure, which the port keeps the reason for. Retries what was only
// interrupted itself.
using ReadChunk = long (*)(void* context, char* to, std::size_t count);

// One byte more than the limit tells a larger file, one more ends the last entry.
constexpr std::size_t LoadCapacity = SizeLimit + 2;

struct Loaded {
    std::size_t size = 0;  // at most SizeLimit + 1
    bool failed = false;
};

// The file read to its end (a pipe or FIFO too) or past the limit, into
// buffer of LoadCapacity bytes.
Loaded Load(ReadChunk read, void* context, char* buffer);

// One NAME=VALUE a line, each taken as it stands: nothing is expanded, quoted
// or run. A UTF-8 byte-order mark at the start is skipped, blank lines and
// lines starting with # too, and a CR before a line break is dropped. Gives
// each entry to sink in order, in one pass; a size above SizeLimit is refused
// (a reader reads at most SizeLimit + 1 bytes to tell), and so is a file in
// another encoding: a line that is not UTF-8 (an old editor's Shift_JIS or
// ANSI), a file saved as UTF-16.
Outcome Parse(const char* text, std::size_t size, EntrySink sink, void* context);

// A letter or _, then letters, digits and _.
bool IsValidName(const char* name, std::size_t size);

// What is wrong, e.g. "line 3: not a NAME=VALUE line: BDS X=1", the line as
// written but for what cannot be shown or could drive a terminal (control
// characters, C1 controls, bytes that are not UTF-8), which are \xNN;
// NUL-terminated, cut to fit. Returns the length written.
std::size_t Describe(const Outcome& outcome, char* out, std::size_t capacity);

}  // namespace profile
