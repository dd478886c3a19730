// libFuzzer target over the launcher core's profile reader: loaded in pieces
// it is the file's bytes; every entry is a NAME=VALUE line of the file; a
// problem names a line of it; its description is short and prints nothing
// a terminal would obey.
#include "ide/core/profile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Stream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t piece;
    std::size_t at = 0;
};

long ReadPiece(void* context, char* to, std::size_t count)
{
    auto& s = *static_cast<Stream*>(context);
    std::size_t n = s.size - s.at < count ? s.size - s.at : count;
    n = n < s.piece ? n : s.piece;
    std::memcpy(to, s.data + s.at, n);
    s.at += n;
    return long(n);
}

struct Seen {
    const char* text;
    std::size_t size;
    const char* next;  // where the next entry may start
};

void Entry(void* context, const profile::Entry& entry)
{
    auto& seen = *static_cast<Seen*>(context);
    const char* end = seen.text + seen.size;
    if (entry.text < seen.next || entry.size > std::size_t(end - entry.text) || entry.nameSize >= entry.size ||
        entry.text[entry.nameSize] != '=' || !profile::IsValidName(entry.text, entry.nameSize) ||
        std::memchr(entry.text, '\n', entry.size) || std::memchr(entry.text, '\0', entry.size)) {
        std::abort();
    }
    seen.next = entry.text + entry.size;
}

void CheckDescription(const profile::Outcome& outcome)
{
    char wide[1024], narrow[40];
    const std::size_t length = profile::Describe(outcome, wide, sizeof wide);
    const std::size_t cut = profile::Describe(outcome, narrow, sizeof narrow);
    if (length >= sizeof wide || wide[length] != '\0' || std::strlen(wide) != length || cut >= sizeof narrow ||
        std::memcmp(narrow, wide, cut) != 0 || (outcome.problem == profile::Problem::None) != (length == 0)) {
        std::abort();
    }
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(wide[i]);
        const bool c1 = c == 0xC2 && i + 1 < length && static_cast<unsigned char>(wide[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7f || c1) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Stream stream{data, size, size ? std::size_t(1 + data[0] % 64) : 1};
    static std::vector<char> buffer(profile::LoadCapacity);
    const profile::Loaded loaded = profile::Load(ReadPiece, &stream, buffer.data());
    const std::size_t expected = size < profile::SizeLimit + 1 ? size : profile::SizeLimit + 1;
    if (loaded.failed || loaded.size != expected || std::memcmp(buffer.data(), data, expected) != 0) {
        std::abort();
    }
    // The parser reads a copy of exactly the file's size, so that the
    // sanitizers see a read past it.
    std::vector<char> text(data, data + size);
    Seen seen{text.data(), text.size(), text.data()};
    const profile::Outcome outcome = profile::Parse(text.data(), text.size(), Entry, &seen);
    switch (outcome.problem) {
    case profile::Problem::None:
        break;
    case profile::Problem::TooLarge:
        if (size <= profile::SizeLimit) {
            std::abort();
        }
        break;
    case profile::Problem::Utf16:
        if (outcome.line != 1 || size < 2) {
            std::abort();
        }
        break;
    default:
        if (outcome.line < 1 || outcome.lineText < text.data() ||
            outcome.lineSize > std::size_t(text.data() + size - outcome.lineText)) {
            std::abort();
        }
        break;
    }
    CheckDescription(outcome);
    return 0;
}
