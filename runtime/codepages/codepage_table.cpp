// Writes the whole conversion table of one code page, as the runtime converts:
// the same program on Linux and on Windows, so that the two can be compared
// line by line and Windows' lines can become the Linux tables.
//
// Usage: codepage_table OUT [CODEPAGE]   (the system's ANSI code page when none)
// Lines: "# <code page name>", then "E <UTF-16 units> <bytes>" and
// "D <bytes> <UTF-16 units>", in hex.
#include "runtime/codepage.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace {

using runtime::CodePage;
using runtime::String;

class Table {
public:
    Table(std::FILE* out, CodePage codePage) : out_(out), codePage_(std::move(codePage))
    {
        line_ = "# " + codePage_.name;
        Write();
    }

    void Encode(const String& text)
    {
        line_ = "E ";
        for (char16_t unit : text)
            AppendHex(unsigned(unit), 4);
        line_ += ' ';
        for (unsigned char byte : runtime::ToAnsi(text, codePage_))
            AppendHex(byte, 2);
        Write();
    }

    void Decode(const std::string& bytes)
    {
        line_ = "D ";
        for (unsigned char byte : bytes)
            AppendHex(byte, 2);
        line_ += ' ';
        for (char16_t unit : runtime::FromAnsi(bytes, codePage_))
            AppendHex(unsigned(unit), 4);
        Write();
    }

    bool IsUtf8() { return runtime::ToAnsi(u"\u00E9", codePage_) == "\xC3\xA9"; }

private:
    void AppendHex(unsigned value, int digits)
    {
        static const char Digits[] = "0123456789abcdef";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            line_ += Digits[(value >> shift) & 0xF];
    }
    void Write()
    {
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), out_);
    }

    std::FILE* out_;
    CodePage codePage_;
    std::string line_;
};

void WriteTable(Table& table)
{
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit)
        table.Encode(String(1, char16_t(unit)));
    // Pairs, and halves next to other units.
    const String contexts[] = {
        u"\U00010000",
        u"\U0001F600",
        u"\U0010FFFF",
        u"a\U0001F600b",
        String(u"\xD800"
               u"A",
               2),
        String(u"A\xDC00", 2),
        String(u"\xD83D\xD83D\xDE00", 3),
        String(u"\xDE00\xD83D", 2),
        String(u"\xDBFF", 1) + u"\u00E9",
    };
    for (const String& text : contexts)
        table.Encode(text);

    for (unsigned byte = 1; byte <= 0xFF; ++byte)
        table.Decode(std::string(1, char(byte)));
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned trail = 0; trail <= 0xFF; ++trail)
            table.Decode({char(lead), char(trail)});
    if (!table.IsUtf8())
        return;
    // Three- and four-byte forms: the second byte at and around the limits
    // that each lead allows, every last byte.
    const unsigned seconds[] = {0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
    for (unsigned lead = 0xE0; lead <= 0xF7; ++lead)
        for (unsigned second : seconds)
            for (unsigned third = 0; third <= 0xFF; ++third)
                table.Decode({char(lead), char(second), char(third)});
    for (unsigned lead = 0xF0; lead <= 0xF5; ++lead)
        for (unsigned second : {0x80u, 0x8Fu, 0x90u, 0xBFu})
            for (unsigned third : {0x7Fu, 0x80u, 0xBFu})
                for (unsigned fourth = 0; fourth <= 0xFF; ++fourth)
                    table.Decode({char(lead), char(second), char(third), char(fourth)});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: codepage_table OUT [CODEPAGE]\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    try {
        Table table(out, argc == 3 ? CodePage{argv[2]} : runtime::SystemAnsiCodePage());
        WriteTable(table);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "codepage_table: %s\n", error.what());
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
