// The IDE profile reader and parser shared by idelaunch-run and run.exe; it
// needs no C or C++ library, as the Linux launcher has none.
#include "ide/core/profile.h"

namespace profile {

namespace {

bool IsLetter(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t Find(const char* text, std::size_t from, std::size_t size, char wanted)
{
    while (from < size && text[from] != wanted) {
        ++from;
    }
    return from;
}

// The length of the well-formed UTF-8 sequence at text (no overlong form,
// surrogate or value above U+10FFFF), or 0.
std::size_t SequenceAt(const char* text, std::size_t size)
{
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
        return 1;
    }
    std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    if (length == 0 || length > size) {
        return 0;
    }
    const unsigned char second = static_cast<unsigned char>(text[1]);
    const unsigned char low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool IsUtf8(const char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = SequenceAt(text + i, size - i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// A UTF-16 file: its byte-order mark, or an ASCII character and a zero byte.
bool LooksUtf16(const char* text, std::size_t size)
{
    if (size < 2) {
        return false;
    }
    const unsigned char a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1]);
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a && a < 0x80 && !b) || (!a && b && b < 0x80);
}

class Writer {
public:
    Writer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) { }
    Writer& operator<<(const char* s)
    {
        while (*s) {
            Put(*s++);
        }
        return *this;
    }
    Writer& Number(std::size_t value)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        while (count) {
            Put(digits[--count]);
        }
        return *this;
    }
    Writer& Printable(const char* text, std::size_t size)
    {
        static const char Hex[] = "0123456789abcdef";
        const std::size_t shown = size < 200 ? size : 200;
        std::size_t i = 0;
        while (i < shown) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const std::size_t length = SequenceAt(text + i, size - i);
            // U+0080 to U+009F are the C1 controls, which some terminals obey.
            const bool control =
                c < 0x20 || c == 0x7f || (c == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
            if (length == 0 || control) {
                Put('\\');
                Put('x');
                Put(Hex[c >> 4]);
                Put(Hex[c & 15]);
                ++i;
            } else if (i + length <= shown) {
                for (std::size_t k = 0; k < length; ++k) {
                    Put(text[i + k]);
                }
                i += length;
            } else {
                break;  // never half a character
            }
        }
        return i < size ? *this << "..." : *this;
    }
    std::size_t Finish()
    {
        if (capacity_) {
            out_[used_] = '\0';
        }
        return used_;
    }

private:
    void Put(char c)
    {
        if (used_ + 1 < capacity_) {
            out_[used_++] = c;
        }
    }
    char* out_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace

bool IsValidName(const char* name, std::size_t size)
{
    if (size == 0 || !IsLetter(name[0])) {
        return false;
    }
    for (std::size_t i = 1; i < size; ++i) {
        if (!IsLetter(name[i]) && !IsDigit(name[i])) {
            return false;
        }
    }
    return true;
}

Loaded Load(ReadChunk read, void* context, char* buffer)
{
    Loaded loaded;
    while (loaded.size <= SizeLimit) {
        const std::size_t room = SizeLimit + 1 - loaded.size;
        const long got = read(context, buffer + loaded.size, room);
        if (got < 0 || static_cast<std::size_t>(got) > room) {
            loaded.failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        loaded.size += static_cast<std::size_t>(got);
    }
    return loaded;
}

Outcome Parse(const char* text, std::size_t size, EntrySink sink, void* context)
{
    Outcome outcome;
    if (size > SizeLimit) {
        outcome.problem = Problem::TooLarge;
        return outcome;
    }
    std::size_t start = 0;
    if (size >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF') {
        start = 3;
    } else if (LooksUtf16(text, size)) {
        outcome.problem = Problem::Utf16;
        outcome.line = 1;
        return outcome;
    }
    for (std::size_t number = 1; start < size; ++number) {
        const std::size_t end = Find(text, start, size, '\n');
        const char* line = text + start;
        std::size_t lineSize = end - start;
        start = end + 1;
        if (lineSize && line[lineSize - 1] == '\r') {
            --lineSize;
        }
        // A comment too: the whole file was saved in another encoding.
        const bool utf8 = IsUtf8(line, lineSize);
        if (utf8 && (lineSize == 0 || line[0] == '#')) {
            continue;
        }
        const std::size_t equals = Find(line, 0, lineSize, '=');
        Problem problem = Problem::None;
        if (!utf8) {
            problem = Problem::NotUtf8;
        } else if (equals == lineSize || !IsValidName(line, equals)) {
            problem = Problem::NotNameValue;
        } else if (Find(line, equals, lineSize, '\0') != lineSize) {
            problem = Problem::NulByte;
        }
        if (problem != Problem::None) {
            outcome.problem = problem;
            outcome.line = number;
            outcome.lineText = line;
            outcome.lineSize = lineSize;
            return outcome;
        }
        sink(context, Entry{line, lineSize, equals});
    }
    return outcome;
}

std::size_t Describe(const Outcome& outcome, char* out, std::size_t capacity)
{
    Writer writer(out, capacity);
    switch (outcome.problem) {
    case Problem::None:
        break;
    case Problem::TooLarge:
        writer << "larger than 1 MiB; not a profile";
        break;
    case Problem::Utf16:
        writer << "saved as UTF-16; save it as UTF-8";
        break;
    case Problem::NotNameValue:
    case Problem::NulByte:
    case Problem::NotUtf8:
        writer << "line ";
        writer.Number(outcome.line) << (outcome.problem == Problem::NulByte ? ": contains a NUL byte: "
                                        : outcome.problem == Problem::NotUtf8
                                            ? ": not UTF-8 (save the profile as UTF-8): "
                                            : ": not a NAME=VALUE line: ");
        writer.Printable(outcome.lineText, outcome.lineSize);
        break;
    }
    return writer.Finish();
}

}  // namespace profile
