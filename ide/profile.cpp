// The IDE profile parser shared by idelaunch-run and run.exe; it needs no
// C or C++ library, as the Linux launcher has none.
#include "profile.h"

namespace profile {

namespace {

// Cuts a profile's text into lines in one pass, hands each good NAME=VALUE line to the caller's
// sink and stops at the first bad one. Entries and a failing line point into the caller's text, so
// that text must outlive them; nothing is allocated. Describe turns the outcome into a message
// through Writer, which fits it to the caller's buffer.
bool IsLetter(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives size itself when wanted is absent, so callers test for that rather than for a special
// value.
std::size_t Find(const char* text, std::size_t from, std::size_t size, char wanted)
{
    while (from < size && text[from] != wanted) {
        ++from;
    }
    return from;
}

// Appends to a fixed buffer and silently drops what does not fit. The text has no terminator until
// Finish is called.
class Writer {
public:
    Writer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
    Writer& operator<<(const char* s)
    {
        while (*s) {
            Put(*s++);
        }
        return *this;
    }
    Writer& Number(std::size_t value)
    {
        // Digits come out lowest first: 120 is stored as 0, 2, 1 and written backwards. The do
        // loop makes a 0 print as one digit.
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
        // The limit counts source bytes, not output: an escaped byte takes four characters.
        const std::size_t shown = size < 200 ? size : 200;
        for (std::size_t i = 0; i < shown; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // A backslash is escaped too, as \x5c, so an escape in the message cannot be confused
            // with the line's own text.
            if (c >= 0x20 && c < 0x7f && c != '\\') {
                Put(char(c));
            } else {
                Put('\\');
                Put('x');
                Put(Hex[c >> 4]);
                Put(Hex[c & 15]);
            }
        }
        return shown < size ? *this << "..." : *this;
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
        // One byte stays free for Finish's NUL; with a capacity of 0 or 1 nothing is stored.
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
    }
    // Skipped lines count too, so the number matches what an editor shows.
    for (std::size_t number = 1; start < size; ++number) {
        const std::size_t end = Find(text, start, size, '\n');
        const char* line = text + start;
        std::size_t lineSize = end - start;
        // For a last line without a line break end is size, so start passes it and the loop ends.
        start = end + 1;
        if (lineSize && line[lineSize - 1] == '\r') {
            --lineSize;
        }
        if (lineSize == 0 || line[0] == '#') {
            continue;
        }
        // The first = divides the line: A=b=c has the name A and the value b=c.
        const std::size_t equals = Find(line, 0, lineSize, '=');
        Problem problem = Problem::None;
        if (equals == lineSize || !IsValidName(line, equals)) {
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
        // Entries before a bad line have already reached the sink when Parse reports the problem.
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
    case Problem::NotNameValue:
    case Problem::NulByte:
        writer << "line ";
        writer.Number(outcome.line)
            << (outcome.problem == Problem::NulByte ? ": contains a NUL byte: " : ": not a NAME=VALUE line: ");
        writer.Printable(outcome.lineText, outcome.lineSize);
        break;
    }
    return writer.Finish();
}

}  // namespace profile
