// Header-style field splitting and its URL decoding.
#include "runtime/header_fields.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using runtime::CharSet;
using runtime::CodePage;
using runtime::String;
using Fields = std::vector<String>;

// Turns the list into plain strings that EXPECT_EQ can compare in order, empty fields included.
Fields ToVector(const runtime::FieldList& list)
{
    Fields fields;
    for (std::size_t i = 0; i < list.size(); ++i)
        fields.emplace_back(list[i]);
    return fields;
}

const CodePage Utf8{"UTF-8"};
const CodePage Cp1252{"CP1252"};
const CodePage Cp932{"CP932"};

// The sets the path expander uses.
const CharSet PathSeparators(u")");
// Skipped only where a field starts. In $(A)\x\y the $( goes, the parenthesis ends A, the
// backslash after it goes too, and the one inside x\y stays.
const CharSet PathWhitespace(u"$(/\\");

struct SplitCase {
    const char* label;
    String text;
    // The fields as they come out after unquoting and decoding, not as they stand in the text.
    Fields fields;
    bool stripQuotes = false;
    CharSet separators = PathSeparators;
    CharSet whitespace = PathWhitespace;
};

std::vector<SplitCase> SplitCases()
{
    return {
        {"empty text", u"", {}},
        {"text starting with NUL", String(u"\0ab", 3), {}},
        {"macros and a tail", u"$(BDSLIB)\\$(Platform)\\debug", {u"BDSLIB", u"Platform", u"debug"}},
        {"skip only where a field starts", u"$(A)\\x\\y", {u"A", u"x\\y"}},
        {"skip set inside a field", u"a\\$(b", {u"a\\$(b"}},
        {"trailing delimiter", u"$(A)\\", {u"A"}},
        {"empty fields are kept", u"a))b", {u"a", u"", u"b"}},
        {"leading separator", u")$(A)", {u"", u"A"}},
        {"lone separator", u")", {u""}},
        {"separator at the end", u"a)", {u"a"}},
        {"blank fields are kept", u"a) )b", {u"a", u" ", u"b"}},
        {"quote inside: closing quote kept, next char dropped", uR"~(x"a"bc)~", {uR"~(x"a")~", u"c"}},
        {"leading quote stripped, next char starts a field", uR"~("a"bc)~", {u"a", u"bc"}},
        {"separator right after a stripped quote", uR"~("a")b)~", {u"a", u"", u"b"}},
        {"separator inside a stripped quote", uR"~("a)b")~", {u"a)b"}},
        {"separator inside an inner quote", uR"~(x"a)b")~", {uR"~(x"a)b")~"}},
        {"quoted field after a separator", uR"~(a)"b)c"d)~", {u"a", u"b)c", u"d"}},
        {"unterminated leading quote", uR"~("ab)c)~", {u"ab)c"}},
        {"unterminated inner quote", uR"~(x"ab)c)~", {uR"~(x"ab)c)~"}},
        {"lone quote", uR"~(")~", {}},
        {"empty quotes", uR"~(""x)~", {u"", u"x"}},
        {"stripping removes the quotes left in a field", uR"~(x"a"bc)~", {u"xa", u"c"}, true},
        {"stripping a field that opened with a quote", uR"~("a)b")~", {u"a)b"}, true},
        {"CR and LF end a field", u"a\r\nb\rc\nd", {u"a", u"b", u"c", u"d"}},
        {"CR and LF skipped where a field starts", u"\r\n$(A)\n\n\\x", {u"A", u"x"}},
        {"CR inside quotes", u"\"a\r\nb\"c", {u"a\r\nb", u"c"}},
        {"NUL ends the text", String(u"ab)cd\0e)f", 9), {u"ab", u"cd"}},
        {"NUL ends an open quote", String(u"\"a\0b\"", 5), {u"a"}},
        // Same low byte as ')', '$', '"', CR and NUL: none of them is a member.
        {"above U+00FF never a separator", u"a\u0129b)c", {u"a\u0129b", u"c"}},
        {"above U+00FF never skipped", u"\u0124\u0128x", {u"\u0124\u0128x"}},
        {"above U+00FF never a quote", u"\u0122a)b\u0122", {u"\u0122a", u"b\u0122"}},
        {"above U+00FF never CR or NUL", u"a\u010Db\u0100c", {u"a\u010Db\u0100c"}},
        {"fields are decoded after splitting", u"a%29b)c+d)%22x", {u"a)b", u"c d", u"\"x"}},
        {"header list", u"a=1, b=\"x, y\"; c", {u"a=1", u"b=x, y", u"c"}, true, CharSet(u",;"), CharSet(u" ")},
        {"NUL in the whitespace set",
         u"a) b)",
         {u"a", u"b"},
         true,
         PathSeparators,
         CharSet(runtime::StringView(u"\0 ", 2))},
    };
}

TEST(ExtractHeaderFields, Table)
{
    for (const SplitCase& row : SplitCases()) {
        SCOPED_TRACE(row.label);
        runtime::FieldList fields;
        runtime::ExtractHeaderFields(row.separators, row.whitespace, row.text, fields, row.stripQuotes, Utf8);
        EXPECT_EQ(ToVector(fields), row.fields);
    }
}

// Many separators take the splitter's other scan; members that never occur
// in the texts must not change a field.
TEST(ExtractHeaderFields, TableWithManySeparators)
{
    // Taken by value, because the loop adds separators to the row.
    for (SplitCase row : SplitCases()) {
        SCOPED_TRACE(row.label);
        // Adds the sixteen characters U+00C0 to U+00CF, none of which appears in the texts of the
        // table.
        for (char16_t c = 0xC0; c < 0xD0; ++c)
            row.separators.Add(c);
        runtime::FieldList fields;
        runtime::ExtractHeaderFields(row.separators, row.whitespace, row.text, fields, row.stripQuotes, Utf8);
        EXPECT_EQ(ToVector(fields), row.fields);
    }
}

// Fields longer than the scan's stride, with a stop at every place in it.
TEST(ExtractHeaderFields, LongFields)
{
    // The lengths from 1 to 40 move each stop through every offset of the scan. The middle field
    // also has a plus to decode, and the last one ends in a character outside ASCII. With length 3
    // the text is $(xxx)\xxx+xxx)xxxé, which must give xxx, xxx xxx and xxxé.
    for (std::size_t length = 1; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const String field(length, u'x');
        const String text = u"$(" + field + u")\\" + field + u"+" + field + u")" + field + u"é";
        runtime::FieldList fields;
        runtime::ExtractHeaderFields(PathSeparators, PathWhitespace, text, fields, false, Utf8);
        // The parentheses around Fields{...} are needed: without them the preprocessor would take
        // the commas in the braces as separators of macro arguments.
        EXPECT_EQ(ToVector(fields), (Fields{field, field + u" " + field, field + u"é"}));
    }
}

// The list is neither cleared at the start nor rolled back on failure, so a caller that catches
// the exception finds the fields finished so far. Here a is appended, b%4 throws and c is not
// reached. The escape counts as cut short because decoding sees only the field, not the
// parenthesis behind it.
TEST(ExtractHeaderFields, AppendsAndKeepsFieldsBeforeAFailure)
{
    runtime::FieldList fields;
    fields.push_back(u"earlier");
    EXPECT_THROW(runtime::ExtractHeaderFields(PathSeparators, PathWhitespace, u"a)b%4)c", fields, true, Utf8),
                 runtime::EUrlEncodingError);
    EXPECT_EQ(ToVector(fields), (Fields{u"earlier", u"a"}));
}

struct DecodeCase {
    const CodePage& codePage;
    String text;
    String decoded;
};

TEST(UrlDecode, Table)
{
    // A double percent is used up as a pair, so %%41 gives %41 and not a percent sign followed by
    // A. Escaped bytes are put together before they are converted: the three in %e6%97%A5 make the
    // one character 日, with hex digits in either case.
    const DecodeCase cases[] = {
        {Utf8, u"", u""},
        {Utf8, u"plain", u"plain"},
        {Utf8, u"%41", u"A"},
        {Utf8, u"a+b++", u"a b  "},
        {Utf8, u"100%%", u"100%"},
        {Utf8, u"%%41", u"%41"},
        {Utf8, u"%2B%25%2b", u"+%+"},
        {Utf8, u"a%5Cb", u"a\\b"},
        {Utf8, u"%00", String(1, u'\0')},
        {Utf8, u"%e6%97%A5", u"日"},
        {Utf8, u"日\"x\"", u"日\"x\""},
        // Bytes that are not text in the code page are replaced, never cut
        // off, as Windows replaces them: a cut sequence is one U+FFFD, a
        // byte that CP1252 leaves undefined is the control of that value.
        {Utf8, u"%FFa", u"\uFFFDa"},
        {Utf8, u"%E6%97", u"\uFFFD"},
        {Utf8, String(u"\xD800", 1), u"\uFFFD"},
        {Cp932, u"%93%FA", u"日"},
        {Cp932, u"日%5C", u"日\\"},
        {Cp932, u"%93", u"\u30FB"},
        {Cp1252, u"%80%E9", u"€é"},
        {Cp1252, u"%81", u"\u0081"},
        {Cp1252, u"日本", u"??"},
    };
    for (const DecodeCase& row : cases) {
        SCOPED_TRACE(row.codePage.name + ": " + runtime::ToUtf8(row.text));
        EXPECT_EQ(runtime::UrlDecode(row.text, row.codePage), row.decoded);
    }
}

// Truncated means that fewer than two bytes follow the percent sign, NotHex that two follow but
// are not both hex digits. Bytes count, not characters: %é under CP1252 is Truncated, and %日 under
// UTF-8 is NotHex.
enum class Failure { Truncated, NotHex };

struct FailureCase {
    const CodePage& codePage;
    String text;
    Failure failure;
    String message;
};

const String TruncatedPrefix = u"URL 表記用エンコード（%XX）文字列のエラー：位置 - ";

// The offset comes in as text, so that each row states its position outright instead of computing
// it as the decoder would.
String NotHexMessage(runtime::StringView shown, runtime::StringView offset)
{
    return u"URL 表記エンコードでは許されない文字 (" + String(shown) + u")：位置 - " + String(offset);
}

TEST(UrlDecode, Failures)
{
    const FailureCase cases[] = {
        {Utf8, u"ab%4", Failure::Truncated, TruncatedPrefix + u"3"},
        {Utf8, u"100%", Failure::Truncated, TruncatedPrefix + u"4"},
        {Utf8, u"%", Failure::Truncated, TruncatedPrefix + u"1"},
        {Utf8, u"%%%", Failure::Truncated, TruncatedPrefix + u"3"},
        {Utf8, u"%41%4", Failure::Truncated, TruncatedPrefix + u"4"},
        {Utf8, u"%zz", Failure::NotHex, NotHexMessage(u"%zz", u"1")},
        {Utf8, u"%4%", Failure::NotHex, NotHexMessage(u"%4%", u"1")},
        {Utf8, u"a+%0g", Failure::NotHex, NotHexMessage(u"%0g", u"3")},
        // One character before the '%': two bytes under CP932, three under UTF-8.
        {Cp932, u"日%4", Failure::Truncated, TruncatedPrefix + u"3"},
        {Utf8, u"日%4", Failure::Truncated, TruncatedPrefix + u"4"},
        {Cp932, u"日%zz", Failure::NotHex, NotHexMessage(u"%zz", u"3")},
        {Utf8, u"日%zz", Failure::NotHex, NotHexMessage(u"%zz", u"4")},
        // The bytes after '%' are shown decoded: part of a character is one U+FFFD.
        {Utf8, u"%日", Failure::NotHex, NotHexMessage(u"%\uFFFD", u"1")},
        {Cp932, u"%日", Failure::NotHex, NotHexMessage(u"%日", u"1")},
        {Cp1252, u"%éé", Failure::NotHex, NotHexMessage(u"%éé", u"1")},
        {Cp1252, u"%é", Failure::Truncated, TruncatedPrefix + u"1"},
        {Cp1252, u"%日日", Failure::NotHex, NotHexMessage(u"%??", u"1")},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(row.codePage.name + ": " + runtime::ToUtf8(row.text));
        // The handler that catches must agree with the row's kind. If nothing is thrown,
        // ADD_FAILURE reports it and the remaining rows still run.
        try {
            runtime::UrlDecode(row.text, row.codePage);
            ADD_FAILURE() << "no exception";
        } catch (const runtime::EUrlEncodingError& e) {
            EXPECT_EQ(row.failure, Failure::Truncated);
            EXPECT_EQ(e.Message(), row.message);
        } catch (const runtime::EConvertError& e) {
            EXPECT_EQ(row.failure, Failure::NotHex);
            EXPECT_EQ(e.Message(), row.message);
        }
    }
}

}  // namespace
