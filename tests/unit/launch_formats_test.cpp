// The launchers' readers of untrusted input on their own: the profile parser
// both launchers share and run.exe's PE export reader, on made-up files and
// every cut-off copy of them.
#include "ide/core/profile.h"
#include "ide/core/pe_reader.h"
#include "launch_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using launch_images::DataRva;
using launch_images::MadeUpImage;
using launch_images::NameOffset;

TEST(PeExports, FindsTheByteInPe32AndPe32Plus)
{
    for (bool plus : {false, true}) {
        const auto image = MadeUpImage(plus, "debugger_notification_level");
        const pe::Lookup lookup = pe::FindExport(image.data(), image.size(), "debugger_notification_level");
        EXPECT_EQ(lookup.result, pe::Result::Found) << (plus ? "PE32+" : "PE32");
        EXPECT_EQ(lookup.pe32Plus, plus) << (plus ? "PE32+" : "PE32");
        EXPECT_EQ(lookup.rva, DataRva);
    }
}

TEST(PeExports, TellsWhatIsMissing)
{
    const auto other = MadeUpImage(true, "debugger_notification_levels");
    EXPECT_EQ(pe::FindExport(other.data(), other.size(), "debugger_notification_level").result, pe::Result::NotFound);
    // A forwarder points into the export directory: no variable there.
    const auto forwarder = MadeUpImage(false, "debugger_notification_level", 0x1040);
    EXPECT_EQ(pe::FindExport(forwarder.data(), forwarder.size(), "debugger_notification_level").result,
              pe::Result::NotFound);
    const std::string elf = "\x7f"
                            "ELF\x02\x01\x01";
    EXPECT_EQ(pe::FindExport(reinterpret_cast<const unsigned char*>(elf.data()), elf.size(), "x").result,
              pe::Result::NotPe);
}

TEST(PeExports, EveryCutOffCopyIsReadWithinItsBytes)
{
    for (bool plus : {false, true}) {
        const auto image = MadeUpImage(plus, "debugger_notification_level");
        for (std::size_t size = 0; size < image.size(); ++size) {
            // A copy of its own size, so that a read past it is one the sanitizers see.
            std::vector<unsigned char> cut(image.begin(), image.begin() + std::ptrdiff_t(size));
            const pe::Lookup lookup = pe::FindExport(cut.data(), cut.size(), "debugger_notification_level");
            // The name has 27 characters, so its closing NUL lies at 0x24f and 0x250 is the first
            // size that holds it. Without the NUL the name must not match. From there on the
            // export is found even while its data, at file offset 0x300, is still cut off.
            if (size <= NameOffset + std::strlen("debugger_notification_level")) {
                EXPECT_NE(lookup.result, pe::Result::Found) << size;
            } else {
                EXPECT_EQ(lookup.rva, DataRva) << size;
            }
        }
    }
}

// Counts the file cannot hold: each ends with the file's bytes, never in a
// walk through billions of entries that are not there.
TEST(PeExports, EndsWithTheFileWhateverItsCountsSay)
{
    struct Case {
        const char* label;
        std::size_t at;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"names", 0x200 + 24, 0xffffffff},
        {"sections", 0x46, 0xffff},
    };
    for (bool plus : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            auto image = MadeUpImage(plus, "debugger_notification_levels");
            launch_images::Put32(image, 0x58 + (plus ? 240 : 224) + 16, 0xffffffff);  // a section of 4 GiB
            if (c.at == 0x46) {
                launch_images::Put16(image, c.at, c.value);
            } else {
                launch_images::Put32(image, c.at, c.value);
            }
            EXPECT_EQ(pe::FindExport(image.data(), image.size(), "debugger_notification_level").result,
                      pe::Result::NotFound);
        }
    }
}

// Two parallel lists, one element in each per entry. Parsing again into the same object appends to
// them.
struct Parsed {
    std::vector<std::string> entries;
    std::vector<std::size_t> nameSizes;
};

// The callback captures nothing and reaches the result through the context pointer. Entries are
// copied by their given size, so they need no closing NUL. The text must outlive the returned
// outcome.
profile::Outcome ParseInto(const std::string& text, Parsed& parsed)
{
    return profile::Parse(
        text.data(), text.size(),
        [](void* context, const profile::Entry& entry) {
            auto& into = *static_cast<Parsed*>(context);
            into.entries.emplace_back(entry.text, entry.size);
            into.nameSizes.push_back(entry.nameSize);
        },
        &parsed);
}

TEST(Profile, GivesEntriesInOrderWithTheirNames)
{
    Parsed parsed;
    // The byte order mark, the comment and the blank line give no entries. The name ends at the
    // first equals sign, so B_2=x=y has a name of 3 characters. The repeated A is kept, and the
    // last line needs no line break.
    const auto outcome = ParseInto("\xEF\xBB\xBF# c\r\nA=1\r\n\nB_2=x=y\nA=3", parsed);
    EXPECT_EQ(outcome.problem, profile::Problem::None);
    EXPECT_EQ(parsed.entries, (std::vector<std::string>{"A=1", "B_2=x=y", "A=3"}));
    EXPECT_EQ(parsed.nameSizes, (std::vector<std::size_t>{1, 3, 1}));
}

TEST(Profile, TakesUpToTheLimitAndNoMore)
{
    // Two characters, SizeLimit - 3 more and the line break make exactly SizeLimit. The B added
    // below goes one over, and the size is what gets reported, not the missing equals sign.
    std::string text = "A=" + std::string(profile::SizeLimit - 3, 'x') + "\n";
    Parsed parsed;
    EXPECT_EQ(ParseInto(text, parsed).problem, profile::Problem::None);
    text += "B";
    EXPECT_EQ(ParseInto(text, parsed).problem, profile::Problem::TooLarge);
}

TEST(Profile, TakesUtf8ValuesAndRefusesOtherEncodings)
{
    struct Case {
        const char* label;
        std::string text;
        profile::Problem problem;
        std::size_t line;
    };
    const Case cases[] = {
        {"UTF-8 value", "BDS=C:\\\xe3\x83\x91\xe3\x82\xb9\n", profile::Problem::None, 0},
        {"four-byte character", "BDS=\xf0\x9f\x98\x80\n", profile::Problem::None, 0},
        {"Shift_JIS", "A=1\nBDS=\x83p\x83X\n", profile::Problem::NotUtf8, 2},
        {"cut sequence", "BDS=\xe3\x83\n", profile::Problem::NotUtf8, 1},
        {"overlong slash", "BDS=\xc0\xaf\n", profile::Problem::NotUtf8, 1},
        {"overlong three bytes", "BDS=\xe0\x80\xaf\n", profile::Problem::NotUtf8, 1},
        {"surrogate", "BDS=\xed\xb0\x80\n", profile::Problem::NotUtf8, 1},
        {"above U+10FFFF", "BDS=\xf4\x90\x80\x80\n", profile::Problem::NotUtf8, 1},
        {"not UTF-8 in a comment", "# \x93\xfa\nBDS=x\n", profile::Problem::NotUtf8, 1},
        {"UTF-16LE with its mark",
         std::string("\xff\xfe"
                     "B\0=\0x\0",
                     8),
         profile::Problem::Utf16, 1},
        {"UTF-16BE with its mark", std::string("\xfe\xff\0B\0=\0x", 8), profile::Problem::Utf16, 1},
        {"UTF-16LE without", std::string("B\0=\0x\0", 6), profile::Problem::Utf16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Parsed parsed;
        const auto outcome = ParseInto(c.text, parsed);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(outcome.line, c.line);
    }
}

TEST(Profile, ShowsTheLineAsWrittenButWhatCouldDriveATerminal)
{
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"C:\\\xe3\x83\x91\xe3\x82\xb9 x", "C:\\\xe3\x83\x91\xe3\x82\xb9 x"},  // backslash and Japanese as they are
        {"a\x1b[2J", "a\\x1b[2J"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},  // a C1 control
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is shown
        {"x\x7f", "x\\x7f"},
        {"Platform=caf\xe9", "Platform=caf\\xe9"},
        {"A=\xe3\x83", "A=\\xe3\\x83"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        profile::Outcome outcome;
        outcome.problem = profile::Problem::NotNameValue;
        outcome.line = 1;
        outcome.lineText = c.line.data();
        outcome.lineSize = c.line.size();
        char out[512];
        const std::string shown(out, profile::Describe(outcome, out, sizeof out));
        EXPECT_EQ(shown, "line 1: not a NAME=VALUE line: " + c.shown);
    }
    // Cut at 200 bytes, never inside a character.
    const std::string japanese = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) {
            s += "\xe3\x83\x91";
        }
        return s;
    }();
    profile::Outcome outcome{profile::Problem::NotNameValue, 1, japanese.data(), japanese.size()};
    char out[1024];
    const std::string shown(out, profile::Describe(outcome, out, sizeof out));
    const std::string prefix = "line 1: not a NAME=VALUE line: ";
    EXPECT_EQ(shown, prefix + japanese.substr(0, 198) + "...");
}

TEST(Profile, DescribesWithinTheSpaceGiven)
{
    Parsed parsed;
    const std::string text = "A=1\n" + std::string(300, '\x1b') + "\n";  // the outcome points into it
    const auto outcome = ParseInto(text, parsed);
    ASSERT_EQ(outcome.problem, profile::Problem::NotNameValue);
    // Room for the whole message: 200 escaped bytes at four characters each, plus the words around
    // them.
    char wide[2048];
    const std::size_t length = profile::Describe(outcome, wide, sizeof wide);
    const std::string shown(wide, length);
    EXPECT_EQ(shown.rfind("line 2: not a NAME=VALUE line: \\x1b\\x1b", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 7), "\\x1b...");  // 200 of the 300 shown
    char narrow[16];
    // Fifteen characters and the closing NUL fill the 16 bytes. The result is the length written,
    // not the length the full message would need.
    EXPECT_EQ(profile::Describe(outcome, narrow, sizeof narrow), 15u);
    EXPECT_EQ(std::string(narrow), shown.substr(0, 15));
}

}  // namespace
