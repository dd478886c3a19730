// UTF-16 text helpers: trimming, delimiters, case, replacing, UTF-8.
#include "runtime/text.h"

#include <gtest/gtest.h>

namespace {

using runtime::String;

TEST(Trim, RemovesCodesBelow33OnBothEnds)
{
    EXPECT_EQ(runtime::Trim(u""), u"");
    EXPECT_EQ(runtime::Trim(u" \t\r\n"), u"");
    EXPECT_EQ(runtime::Trim(u"\x01 a b \x1f"), u"a b");
    // The explicit length is needed because the literal would otherwise end at its first NUL.
    EXPECT_EQ(runtime::Trim(String(u"\0x\0", 3)), u"x");
    // Only codes below 33: a no-break space or ideographic space stays.
    EXPECT_EQ(runtime::Trim(u"\u00a0x\u3000"), u"\u00a0x\u3000");
}

TEST(PathDelimiter, AppendedOnlyWhenMissing)
{
    // An empty path gets a delimiter too and so turns into the root of the current drive.
    EXPECT_EQ(runtime::IncludeTrailingPathDelimiter(u""), u"\\");
    EXPECT_EQ(runtime::IncludeTrailingPathDelimiter(u"a"), u"a\\");
    EXPECT_EQ(runtime::IncludeTrailingPathDelimiter(u"a\\"), u"a\\");
    // Only the backslash counts as a delimiter; a final slash gets one added after it.
    EXPECT_EQ(runtime::IncludeTrailingPathDelimiter(u"a/"), u"a/\\");
}

TEST(CaseMapping, OneToOneKeepsLength)
{
    EXPECT_EQ(runtime::UpperCase(u"abc$(delphi)"), u"ABC$(DELPHI)");
    EXPECT_EQ(runtime::UpperCase(u"äöü ω"), u"ÄÖÜ Ω");
    // Full mappings that would change the length are not taken.
    EXPECT_EQ(runtime::UpperCase(u"ß"), u"ß");
    EXPECT_EQ(runtime::UpperCase(u"\ufb00"), u"\ufb00");
    EXPECT_EQ(runtime::UpperCase(u"ı"), u"I");
    // Supplementary planes: Deseret small letter to capital.
    EXPECT_EQ(runtime::UpperCase(u"\U00010428"), u"\U00010400");
    EXPECT_EQ(runtime::LowerCase(u"ÄBC\U00010400"), u"äbc\U00010428");
    // Lone surrogates are left alone.
    const String lone(u"\xd800x", 2);
    // The letter after the lone surrogate is still mapped.
    EXPECT_EQ(runtime::UpperCase(lone), String(u"\xd800X", 2));
}

struct ReplaceCase {
    const char* label;
    String source, pattern, replacement, expected;
};

TEST(ReplaceAllIgnoreCase, Table)
{
    // The search resumes behind each match in the source, so aaa yields one b and a leftover a. If
    // ß grew to SS during the search, the macro would be found at 2 instead of 1 and the wrong
    // units would be cut out.
    const ReplaceCase cases[] = {
        {"every occurrence", u"$(X)a$(x)", u"$(X)", u"v", u"vav"},
        {"no rescan of inserted text", u"$(X)", u"$(X)", u"$(X)$(X)", u"$(X)$(X)"},
        {"overlapping candidates left to right", u"aaa", u"aa", u"b", u"ba"},
        {"positions stay after a length-changing letter", u"ß$(x)", u"$(X)", u"v", u"ßv"},
        {"non-ascii case folded", u"Ärger ärger", u"ÄRGER", u"-", u"- -"},
        {"empty pattern", u"abc", u"", u"x", u"abc"},
        {"no match", u"abc", u"d", u"x", u"abc"},
        {"empty replacement", u"a$(X)b", u"$(x)", u"", u"ab"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(runtime::ReplaceAllIgnoreCase(c.source, c.pattern, c.replacement), c.expected);
    }
}

TEST(Utf8, RoundTripAndReplacement)
{
    const String text = u"EXE を直接実行 \U0001F600";
    EXPECT_EQ(runtime::FromUtf8(runtime::ToUtf8(text)), text);
    EXPECT_EQ(runtime::FromUtf8("a\xff"
                                "b"),
              u"a\ufffdb");
    EXPECT_EQ(runtime::FromUtf8("\xe3\x81"), u"\ufffd\ufffd");  // cut sequence
    EXPECT_EQ(runtime::FromUtf8("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
    EXPECT_EQ(runtime::FromUtf8("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd");  // encoded surrogate
    EXPECT_EQ(runtime::ToUtf8(String(u"\xdc00", 1)), "\xef\xbf\xbd");
}

}  // namespace
