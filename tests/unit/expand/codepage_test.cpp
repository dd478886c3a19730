// Conversion to and from the ANSI code pages: Windows' tables, UTF-8 and iconv.
#include "runtime/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using runtime::CodePage;
using runtime::String;

struct EncodeCase {
    const char* codePage;
    String text;
    std::string bytes;
};

// Character sets that are Windows code pages convert as Windows converts
// them (MultiByteToWideChar/WideCharToMultiByte, flags 0): best fit of that
// page, else '?', one '?' for each half of a pair; UTF-8 writes a lone
// surrogate as U+FFFD. The rows below name the page by the C library's names
// for it. Others go through iconv: ASCII takes a shortcut where the code page
// keeps it, and pages that do not keep it (UTF-7's '+', ISO646-JP's yen
// sign, UTF-16) still go through iconv, a character it lacks becoming its
// best fit, else '?'.
TEST(CodePage, ToAnsi)
{
    const EncodeCase cases[] = {
        {"UTF-8", u"$(BDSLIB)\\x", "$(BDSLIB)\\x"},
        {"UTF-8", u"日", "\xE6\x97\xA5"},
        {"UTF-8", String(u"a\0b", 3), std::string("a\0b", 3)},
        {"UTF-8", String(u"\xD800x", 2), "\xEF\xBF\xBDx"},
        {"UTF-8", String(u"x\xDC00", 2), "x\xEF\xBF\xBD"},
        {"UTF-8", String(u"\xDE00\xD83D\xDE00", 3), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"CP1252", u"é€", "\xE9\x80"},
        {"CP1252", u"日", "?"},
        {"CP1252", u"a\U0001F600b", "a??b"},
        {"CP1252", u"ƀμ\u2500", "b\xB5-"},
        {"CP932", u"\\~", "\\~"},
        {"CP932", u"日\\", "\x93\xFA\\"},
        {"CP932", u"〜\u2212«µ·", "??\x81\xE1\x83\xCA\x81\x45"},
        {"SHIFT_JIS", u"¥", "\\"},
        {"SHIFT_JISX0213", u"a\\b~", "a\\b~"},
        {"GBK", u"¢£¥", "\xA1\xE9\xA1\xEA\xA3\xA4"},
        {"UHC", u"¢£¥", "\xA1\xCB\xA1\xCC\xA1\xCD"},
        {"BIG5", u"¢£¥", "\xA2\x46\xA2\x47\xA2\x44"},
        {"UTF-7", u"a+b", "a+-b"},
        {"UTF-16LE", u"A", std::string("A\0", 2)},
        {"ISO646-JP", u"a¥b", "a\\b"},
        {"ANSI_X3.4-1968", u"ok 日", "ok ?"},
        {"ANSI_X3.4-1968", u"½€", "??"},
        {"ANSI_X3.4-1968", u"“x” – Ａ", "\"x\" - A"},
        {"ISO-8859-1", u"Ā€ŉ\u3000", "A???"},
        {"ISO-8859-10", u"Ā€ŉ\u3000", "\xC0?n "},
        {"CP1252", u"Ａ\u2212", "A-"},
        {"CP932", u"½é", "?e"},
        {"CP932", u"¥\u203E", "\\?"},
        {"UTF-16LE",
         String(u"a\xD800"
                u"b",
                3),
         std::string("a\0?\0b\0", 6)},
        // The stand-in is written from the initial shift state.
        {"ISO-2022-JP", u"日é日", "\x1b$BF|\x1b(Be\x1b$BF|\x1b(B"},
    };
    for (const EncodeCase& row : cases) {
        SCOPED_TRACE(std::string(row.codePage) + ": " + runtime::ToUtf8(row.text));
        EXPECT_EQ(runtime::ToAnsi(row.text, CodePage{row.codePage}), row.bytes);
    }
}

TEST(CodePage, FromAnsi)
{
    const EncodeCase cases[] = {
        {"UTF-8", u"plain/ascii", "plain/ascii"},
        {"UTF-8", String(u"\0", 1), std::string("\0", 1)},
        {"UTF-8", u"日", "\xE6\x97\xA5"},
        {"UTF-8", u"\uFFFDx", "\xFFx"},
        // Windows: a sequence cut by the end is one U+FFFD; one whose second
        // byte is out of range takes that byte with it. What follows a lead
        // cut short by the end is kept (Wine drops it).
        {"UTF-8", u"\uFFFD", "\xE6\x97"},
        {"UTF-8", u"\uFFFDA",
         "\xE6\x97"
         "A"},
        {"UTF-8", u"\uFFFDA",
         "\xE6"
         "A"},
        {"UTF-8", u"x\uFFFDA",
         "x\xF0\x9F"
         "A"},
        {"UTF-8", u"\uFFFD\u00E9", "\xF0\xC3\xA9"},
        {"UTF-8", u"\uFFFD\uFFFD", "\xED\xA0\x80"},
        {"UTF-8", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"CP1252", u"é€", "\xE9\x80"},
        {"CP1252", u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        {"CP932", u"日\\", "\x93\xFA\\"},
        {"CP932", u"\u30FB", "\x93"},
        {"CP932", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3", "\x80\xA0\xFD\xFE\xFF"},
        // An invalid trail: the pair is swallowed when the trail could be one.
        {"CP932", u"\u30FBA",
         "\x81\x7F"
         "A"},
        {"CP932", String(u"\u30FB\0", 2), std::string("\x81\0", 2)},
        {"SHIFT_JIS", u"\\~", "\\~"},
        {"ISO646-JP", u"¥\u203E", "\\~"},
        {"UTF-7", u"a+b", "a+-b"},
        {"UTF-16LE", u"AB", std::string("A\0B\0", 4)},
        // An invalid pair at the end of the text and in its middle: nothing
        // read past the end, nothing after the pair lost.
        {"CP949", u"?", "\xA2\xE8"},
        {"CP949", u"?AB",
         "\xA2\xE8"
         "AB"},
        {"CP949", u"가?\uF8F7", "\xB0\xA1\xA2\xE8\xFF"},
        // The same through iconv (under a registry name Windows has no page
        // for), whose converter steps over the pair before it reports it.
        {"OSF100203B5", u"\uFFFD", "\xA2\xE8"},
        {"OSF100203B5", u"\uFFFDAB",
         "\xA2\xE8"
         "AB"},
        {"OSF100203B5", u"가\uFFFD\uFFFD", "\xB0\xA1\xA2\xE8\xFF"},
    };
    for (const EncodeCase& row : cases) {
        SCOPED_TRACE(std::string(row.codePage) + ": " + runtime::ToUtf8(row.text));
        EXPECT_EQ(runtime::FromAnsi(row.bytes, CodePage{row.codePage}), row.text);
    }
}

// After a failure iconv takes the input in small pieces; a character that
// lies across the end of one, at any distance from the failure, still
// converts whole.
TEST(CodePage, CharacterAfterAFailureAtEveryDistance)
{
    for (std::size_t gap = 0; gap < 80; ++gap) {
        SCOPED_TRACE(gap);
        const String as(gap, u'a');
        const std::string asBytes(gap, 'a');
        EXPECT_EQ(runtime::FromAnsi("\xff" + asBytes +
                                        "\xc8\xd5"
                                        "b",
                                    CodePage{"GB18030"}),
                  u"\uFFFD" + as + u"日b");
        EXPECT_EQ(runtime::FromAnsi("\xff" + asBytes +
                                        "\x8e\xa1\xa1\xa1"
                                        "b",
                                    CodePage{"EUC-TW"}),
                  u"\uFFFD" + as + u"\u3000b");
        EXPECT_EQ(runtime::ToAnsi(String(u"\xD800", 1) + as + u"日b", CodePage{"GB18030"}), "?" + asBytes +
                                                                                                "\xc8\xd5"
                                                                                                "b");
        EXPECT_EQ(runtime::ToAnsi(u"€" + as + u"\U0001F600é", CodePage{"ISO-8859-10"}), "?" + asBytes + "?\xe9");
    }
}

TEST(CodePage, ToAnsiExactRefusesSubstitutes)
{
    struct Row {
        const char* codePage;
        String text;
        std::optional<std::string> bytes;
    };
    const Row cases[] = {
        {"UTF-8", u"PATH", "PATH"},
        {"CP1252", u"é", "\xE9"},
        {"CP1252", u"Ā", std::nullopt},
        {"CP1252", u"日", std::nullopt},
        {"SHIFT_JIS", u"a\\b", "a\\b"},
        {"ISO646-JP", u"a\\b", std::nullopt},
        {"UTF-8", String(u"\xD800", 1), std::nullopt},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(std::string(row.codePage) + ": " + runtime::ToUtf8(row.text));
        EXPECT_EQ(runtime::ToAnsiExact(row.text, CodePage{row.codePage}), row.bytes);
    }
}

TEST(CodePage, KeepsAscii)
{
    const std::pair<const char*, bool> cases[] = {
        {"UTF-8", true},     {"CP1252", true},
        {"CP932", true},     {"ANSI_X3.4-1968", true},
        {"SHIFT_JIS", true}, {"ISO646-JP", false},
        {"UTF-7", false},    {"ISO-2022-JP", false},
        {"UTF-16LE", false}, {"NO-SUCH-CODE-PAGE", false},
    };
    for (const auto& [name, keeps] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runtime::KeepsAscii(CodePage{name}), keeps);
    }
}

// Each Windows code page converted by table has its table in the build: a
// letter of its own script, both ways.
TEST(CodePage, EveryTableDrivenPageHasItsTable)
{
    const EncodeCase cases[] = {
        {"CP874", u"\u0E01", "\xA1"},      {"CP932", u"日", "\x93\xFA"},      {"CP936", u"中", "\xD6\xD0"},
        {"CP949", u"가", "\xB0\xA1"},      {"CP950", u"中", "\xA4\xA4"},      {"CP1250", u"Ł", "\xA3"},
        {"CP1251", u"Ж", "\xC6"},          {"CP1252", u"€", "\x80"},          {"CP1253", u"Ω", "\xD9"},
        {"CP1254", u"ğ", "\xF0"},          {"CP1255", u"\u05D0", "\xE0"},     {"CP1256", u"\u0639", "\xDA"},
        {"CP1257", u"ą", "\xE0"},          {"CP1258", u"₫", "\xFE"},          {"KOI8-R", u"Ж", "\xF6"},
        {"KOI8-U", u"Є", "\xB4"},          {"EUC-JP", u"日", "\xC6\xFC"},     {"ISO-8859-1", u"é", "\xE9"},
        {"ISO-8859-2", u"Ł", "\xA3"},      {"ISO-8859-3", u"Ĥ", "\xA6"},      {"ISO-8859-4", u"ĸ", "\xA2"},
        {"ISO-8859-5", u"Ж", "\xB6"},      {"ISO-8859-6", u"\u0639", "\xD9"}, {"ISO-8859-7", u"Ω", "\xD9"},
        {"ISO-8859-8", u"\u05D0", "\xE0"}, {"ISO-8859-9", u"ğ", "\xF0"},      {"ISO-8859-13", u"ą", "\xE0"},
        {"ISO-8859-15", u"€", "\xA4"},
    };
    for (const EncodeCase& row : cases) {
        SCOPED_TRACE(row.codePage);
        EXPECT_EQ(runtime::ToAnsi(row.text, CodePage{row.codePage}), row.bytes);
        EXPECT_EQ(runtime::FromAnsi(row.bytes, CodePage{row.codePage}), row.text);
    }
}

TEST(CodePage, UnknownNameThrows)
{
    EXPECT_THROW(runtime::ToAnsi(u"a", CodePage{"NO-SUCH-CODE-PAGE"}), std::invalid_argument);
    EXPECT_THROW(runtime::FromAnsi("a", CodePage{"NO-SUCH-CODE-PAGE"}), std::invalid_argument);
}

}  // namespace
