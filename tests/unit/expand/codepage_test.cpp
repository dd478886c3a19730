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

// ASCII text takes a shortcut under code pages that keep ASCII as it is; the
// rows pin that it gives what iconv gives, and that code pages which do not
// keep ASCII (UTF-7's '+', Shift_JIS decoding 0x5C as a yen sign, UTF-16)
// still go through iconv. A character the code page lacks becomes exactly one
// character, whatever the process's locale: its best fit, else '?', in the
// code page's own bytes.
TEST(CodePage, ToAnsi)
{
    const EncodeCase cases[] = {
        {"UTF-8", u"$(BDSLIB)\\x", "$(BDSLIB)\\x"},
        {"UTF-8", u"日", "\xE6\x97\xA5"},
        {"UTF-8", String(u"a\0b", 3), std::string("a\0b", 3)},
        {"UTF-8", String(u"\xD800x", 2), "?x"},
        {"UTF-8", String(u"x\xDC00", 2), "x?"},
        {"CP1252", u"é€", "\xE9\x80"},
        {"CP1252", u"日", "?"},
        {"CP1252", u"a\U0001F600b", "a?b"},
        {"CP932", u"\\~", "\\~"},
        {"CP932", u"日\\", "\x93\xFA\\"},
        {"SHIFT_JIS", u"¥", "\\"},
        {"SHIFT_JIS", u"a\\b", "a\\b"},
        {"UTF-7", u"a+b", "a+-b"},
        {"UTF-16LE", u"A", std::string("A\0", 2)},
        {"ANSI_X3.4-1968", u"ok 日", "ok ?"},
        {"ANSI_X3.4-1968", u"½€", "??"},
        {"ANSI_X3.4-1968", u"“x” – Ａ", "\"x\" - A"},
        {"ISO-8859-1", u"Ā€ŉ\u3000", "A?n "},
        {"CP1252", u"Ａ\u2212", "A-"},
        {"CP932", u"½é", "?e"},
        {"CP932", u"¥\u203E", "\\~"},
        {"UTF-16LE", String(u"a\xD800" u"b", 3), std::string("a\0?\0b\0", 6)},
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
        {"UTF-8", u"\uFFFD\uFFFD", "\xE6\x97"},
        {"CP1252", u"é€", "\xE9\x80"},
        {"CP932", u"日\\", "\x93\xFA\\"},
        {"CP932", u"\uFFFD", "\x93"},
        {"SHIFT_JIS", u"¥\u203E", "\\~"},
        {"UTF-7", u"a+b", "a+-b"},
        {"UTF-16LE", u"AB", std::string("A\0B\0", 4)},
        // An invalid pair at the end of the text and in its middle: nothing
        // read past the end, nothing after the pair lost.
        {"CP949", u"\uFFFD", "\xA2\xE8"},
        {"CP949", u"\uFFFDAB", "\xA2\xE8" "AB"},
        {"CP949", u"가\uFFFD\uFFFD", "\xB0\xA1\xA2\xE8\xFF"},
    };
    for (const EncodeCase& row : cases) {
        SCOPED_TRACE(std::string(row.codePage) + ": " + runtime::ToUtf8(row.text));
        EXPECT_EQ(runtime::FromAnsi(row.bytes, CodePage{row.codePage}), row.text);
    }
}

// After a failure the converter takes the input in small pieces; a character
// that lies across the end of one, at any distance from the failure, still
// converts whole.
TEST(CodePage, CharacterAfterAFailureAtEveryDistance)
{
    for (std::size_t gap = 0; gap < 80; ++gap) {
        SCOPED_TRACE(gap);
        const String as(gap, u'a');
        const std::string asBytes(gap, 'a');
        EXPECT_EQ(runtime::FromAnsi("\xff" + asBytes + "\xe6\x97\xa5" "b", CodePage{"UTF-8"}), u"\uFFFD" + as + u"日b");
        EXPECT_EQ(runtime::FromAnsi("\x80" + asBytes + "\x93\xfa" "b", CodePage{"CP932"}), u"\uFFFD" + as + u"日b");
        EXPECT_EQ(runtime::ToAnsi(String(u"\xD800", 1) + as + u"\U0001F600b", CodePage{"UTF-8"}),
                  "?" + asBytes + "\xf0\x9f\x98\x80" "b");
        EXPECT_EQ(runtime::ToAnsi(u"€" + as + u"\U0001F600é", CodePage{"ISO-8859-1"}), "?" + asBytes + "?\xe9");
        EXPECT_EQ(runtime::ToAnsi(u"€" + as + u"日é", CodePage{"CP932"}), "?" + asBytes + "\x93\xfa" "e");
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
        {"SHIFT_JIS", u"a\\b", std::nullopt},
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
        {"UTF-8", true},      {"CP1252", true},  {"CP932", true},       {"ANSI_X3.4-1968", true},
        {"SHIFT_JIS", false}, {"UTF-7", false},  {"ISO-2022-JP", false}, {"UTF-16LE", false},
        {"NO-SUCH-CODE-PAGE", false},
    };
    for (const auto& [name, keeps] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(runtime::KeepsAscii(CodePage{name}), keeps);
    }
}

TEST(CodePage, UnknownNameThrows)
{
    EXPECT_THROW(runtime::ToAnsi(u"a", CodePage{"NO-SUCH-CODE-PAGE"}), std::invalid_argument);
    EXPECT_THROW(runtime::FromAnsi("a", CodePage{"NO-SUCH-CODE-PAGE"}), std::invalid_argument);
}

}  // namespace
