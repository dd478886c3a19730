// Text through the code page of the locale the process runs under. ctest runs
// this suite once per locale (LC_ALL, with LOCPATH naming the locales that the
// build compiled); each locale has its row of expectations below.
#include "pathexpand/expand.h"
#include "rootmacro/resolve.h"
#include "runtime/codepage.h"
#include "runtime/environment.h"
#include "runtime/exceptions.h"
#include "runtime/header_fields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using runtime::String;

// An environment value as bytes and the text it reads as.
struct ValueCase {
    std::string bytes;
    String text;
};

struct EncodeCase {
    String text;
    std::string bytes;
};

// A segment and its decoded text, or the offset of failure A.
struct DecodeCase {
    String segment;
    std::optional<String> text;
    int truncatedAt = -1;
};

struct LocaleRow {
    const char* locale;
    const char* codePage;
    std::vector<ValueCase> values;
    // A variable name outside ASCII, spelled in the locale's bytes.
    ValueCase name;
    std::vector<EncodeCase> encode;
    std::vector<DecodeCase> decode;
};

const String Replacement(1, u'\uFFFD');

// Shared by every locale whose code page comes out as UTF-8.
LocaleRow Utf8Row(const char* locale)
{
    return {
        locale,
        "UTF-8",
        {
            {"/opt/開発", u"/opt/開発"},
            {"C:\\dir~", u"C:\\dir~"},
            {"a\xff\xfe"
             "b",
             u"a" + Replacement + Replacement + u"b"},
            // Cut short by the end: one U+FFFD, as Windows decodes it.
            {"\xe9\x96", Replacement},
        },
        {"IDL_開発", u"IDL_開発"},
        {
            {u"½", "\xc2\xbd"},
            {u"€", "\xe2\x82\xac"},
            {String(u"\xD800x", 2), "\xef\xbf\xbdx"},
        },
        {
            {u"a%5Cb", u"a\\b"},
            {u"%7E", u"~"},
            {u"%E9%96%8B", u"開"},
            {u"€%4", std::nullopt, 4},
            {u"½%4", std::nullopt, 3},
        },
    };
}

const std::vector<LocaleRow>& Rows()
{
    static const std::vector<LocaleRow> rows = {
        Utf8Row("C"),
        Utf8Row("POSIX"),
        Utf8Row("C.UTF-8"),
        // A character set the converter does not know falls back to UTF-8.
        Utf8Row("xx_XX.IDL-NO-SUCH-8"),
        {
            "en_US.ISO-8859-1",
            "ISO-8859-1",
            {
                {"caf\xe9", u"café"},
                {"C:\\dir~", u"C:\\dir~"},
                // UTF-8 bytes read as Latin-1: one character per byte, none lost.
                {"\xe9\x96\x8b", u"é\u0096\u008b"},
            },
            {"IDL_caf\xe9", u"IDL_café"},
            {
                {u"½", "\xbd"},
                {u"€", "?"},
                {u"Āb", "Ab"},
                {u"‘x’ – “y”", "'x' - \"y\""},
                {u"Ｃ：", "C:"},
                {u"日", "?"},
                {u"a\U0001F600b", "a??b"},
            },
            {
                {u"a%5Cb", u"a\\b"},
                {u"%E9", u"é"},
                {u"€%4", std::nullopt, 2},
                {u"½%4", std::nullopt, 2},
                {u"€€%", std::nullopt, 3},
            },
        },
        {
            "ja_JP.SJIS",
            "CP932",
            {
                {"C:\\dir~", u"C:\\dir~"},
                {"\x8a\x4a\x94\xad", u"開発"},
                // A lead byte without its trail is U+30FB, and takes an
                // invalid trail with it, as Windows decodes it.
                {"x\x81", u"x\u30FB"},
                {"\x81\x20", u"\u30FB"},
                {"\x81\x20\x20", u"\u30FB "},
            },
            {"IDL_\x8a\x4a\x94\xad", u"IDL_開発"},
            {
                {u"\\~", "\\~"},
                {u"開", "\x8a\x4a"},
                {u"½", "?"},
                {u"€", "?"},
                {u"é", "e"},
            },
            {
                {u"a%5Cb", u"a\\b"},
                {u"%7E", u"~"},
                {u"%8A%4A", u"開"},
                {u"開%4", std::nullopt, 3},
                {u"½%4", std::nullopt, 2},
                {u"«%4", std::nullopt, 3},
                {u"\U0001F600%4", std::nullopt, 3},
            },
        },
    };
    return rows;
}

class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* locale = std::getenv("LC_ALL");
        ASSERT_NE(locale, nullptr) << "run this suite with LC_ALL set";
        for (const LocaleRow& candidate : Rows())
            if (std::string(candidate.locale) == locale)
                row_ = &candidate;
        ASSERT_NE(row_, nullptr) << "no expectations for the locale " << locale;
    }
    void TearDown() override
    {
        for (const std::string& name : set_)
            unsetenv(name.c_str());
    }
    void Set(const std::string& name, const std::string& value)
    {
        setenv(name.c_str(), value.c_str(), 1);
        set_.push_back(name);
    }

    const LocaleRow* row_ = nullptr;

private:
    std::vector<std::string> set_;
};

TEST_F(LocaleTest, CodePageOfTheLocale) { EXPECT_EQ(runtime::SystemAnsiCodePage().name, row_->codePage); }

TEST_F(LocaleTest, ValuesReadInTheCodePage)
{
    for (const ValueCase& value : row_->values) {
        SCOPED_TRACE(runtime::ToUtf8(value.text));
        Set("IDL_TEST_VALUE", value.bytes);
        EXPECT_EQ(runtime::EnvironmentValue(u"IDL_TEST_VALUE"), value.text);
    }
}

TEST_F(LocaleTest, NameSpelledInTheCodePage)
{
    Set(row_->name.bytes, "found");
    EXPECT_EQ(runtime::EnvironmentValue(row_->name.text), u"found");
}

TEST_F(LocaleTest, LongValueComesBackWhole)
{
    const std::size_t length = std::size_t{1} << 20;
    for (const ValueCase& value : row_->values) {
        SCOPED_TRACE(runtime::ToUtf8(value.text));
        Set("IDL_TEST_LONG", std::string(length, 'x') + value.bytes);
        const String read = runtime::EnvironmentValue(u"IDL_TEST_LONG");
        ASSERT_EQ(read.size(), length + value.text.size());
        EXPECT_EQ(read.substr(length), value.text);
        EXPECT_EQ(read.substr(0, length), String(length, u'x'));
    }
}

TEST_F(LocaleTest, NameWithEqualsIsNeverFound)
{
    Set("IDL_TEST_A", "B=C");
    EXPECT_EQ(runtime::EnvironmentValue(u"IDL_TEST_A=B"), u"");
    EXPECT_EQ(pathexpand::ExpandPathMacros(u"$(IDL_TEST_A=B)"), u"IDL_TEST_A=B");
    EXPECT_EQ(pathexpand::ExpandPathMacros(u"$(IDL_TEST_A)"), u"B=C");
}

TEST_F(LocaleTest, RootMacroTakesTheValue)
{
    for (const ValueCase& value : row_->values) {
        SCOPED_TRACE(runtime::ToUtf8(value.text));
        Set("DELPHI", value.bytes);
        EXPECT_EQ(rootmacro::ResolveRootMacro(u"$(DELPHI)\\Lib"), value.text + u"\\Lib");
    }
    Set("DELPHI", "\t\x01\x1f\x1b\r\n ");
    EXPECT_EQ(rootmacro::ResolveRootMacro(u"$(DELPHI)\\Lib"), u"$(DELPHI)\\Lib");
}

TEST_F(LocaleTest, ExactlyOneCharacterForOneTheCodePageLacks)
{
    for (const EncodeCase& encode : row_->encode) {
        SCOPED_TRACE(runtime::ToUtf8(encode.text));
        EXPECT_EQ(runtime::ToAnsi(encode.text), encode.bytes);
    }
}

TEST_F(LocaleTest, DecodingCountsBytesOfTheCodePage)
{
    for (const DecodeCase& decode : row_->decode) {
        SCOPED_TRACE(runtime::ToUtf8(decode.segment));
        if (decode.text) {
            EXPECT_EQ(runtime::UrlDecode(decode.segment), *decode.text);
            EXPECT_EQ(pathexpand::ExpandPathMacros(decode.segment), *decode.text);
            continue;
        }
        try {
            pathexpand::ExpandPathMacros(decode.segment);
            ADD_FAILURE() << "no failure";
        } catch (const runtime::EUrlEncodingError& error) {
            EXPECT_EQ(error.Message(), u"URL 表記用エンコード（%XX）文字列のエラー：位置 - " +
                                           runtime::FromUtf8(std::to_string(decode.truncatedAt)));
        }
    }
}

// The resolution itself, for every locale the build compiled and for names
// that cannot be loaded; it does not depend on the process's own locale.
TEST(AnsiCodePageOfLocale, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C", "UTF-8"},
        {"POSIX", "UTF-8"},
        {"C.UTF-8", "UTF-8"},
        {"en_US.ISO-8859-1", "ISO-8859-1"},
        {"ja_JP.SJIS", "CP932"},
        {"xx_XX.IDL-NO-SUCH-8", "UTF-8"},
        {"zz_ZZ.NOT-COMPILED", "UTF-8"},
    };
    for (const auto& [locale, codePage] : cases) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(runtime::AnsiCodePageOfLocale(locale).name, codePage);
    }
}

}  // namespace
