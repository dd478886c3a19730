// The path macro expander, case by case.
#include "pathexpand/expand.h"

#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace {

using runtime::CodePage;
using runtime::String;
using runtime::StringView;
using Environment = std::map<String, String>;
using Names = std::vector<String>;

const CodePage Utf8{"UTF-8"};
const CodePage Cp1252{"CP1252"};
const CodePage Cp932{"CP932"};

const String DefaultText = u"$(BDSLIB)\\$(Platform)\\debug";

// A map as the environment, recording every name it is asked for.
struct RecordingEnvironment {
    Environment variables;
    Names asked;

    // The callback holds a pointer to this object, so the object must stay alive and in place
    // until the expansion returns. An unset name comes back as an empty string, on which the
    // expander puts the name itself: $(A) with nothing set gives A.
    runtime::EnvironmentLookup Lookup()
    {
        return [this](StringView name) {
            // Recorded before the search, so names that are not set are listed too, in call order
            // and with repeats.
            asked.emplace_back(name);
            const auto it = variables.find(String(name));
            return it == variables.end() ? String() : it->second;
        };
    }
};

// One row of the table. The code page is a reference to a namespace-scope constant that outlives
// the row, and a row that leaves it out runs under UTF-8.
struct ExpandCase {
    const char* label;
    String source;
    Environment environment;
    String expected;
    // Plain parts are asked for as well as macros: $(A)\x\y asks for A and then for x\y, without
    // the backslash that led the tail.
    Names asked;
    const CodePage& codePage = Utf8;
};

TEST(ExpandPathMacros, Table)
{
    const ExpandCase cases[] = {
        {"empty source", u"", {}, u"", {}},
        {"blank source", u" \t\r\n\x01 ", {}, u"", {}},
        {"default text, nothing set", DefaultText, {}, u"BDSLIB\\Platform\\debug", {u"BDSLIB", u"Platform", u"debug"}},
        {"default text",
         DefaultText,
         {{u"BDSLIB", u"L"}, {u"Platform", u"P"}},
         u"L\\P\\debug",
         {u"BDSLIB", u"Platform", u"debug"}},
        {"a variable named like the tail",
         DefaultText,
         {{u"debug", u"X"}},
         u"BDSLIB\\Platform\\X",
         {u"BDSLIB", u"Platform", u"debug"}},
        {"adjacent macros", u"$(A)$(B)", {{u"A", u"va"}, {u"B", u"vb"}}, u"va\\vb", {u"A", u"B"}},
        {"value ending in a backslash", u"$(A)$(B)", {{u"A", u"C:\\x\\"}, {u"B", u"vb"}}, u"C:\\x\\vb", {u"A", u"B"}},
        {"value ending in a slash", u"$(A)$(B)", {{u"A", u"a/"}, {u"B", u"b"}}, u"a/\\b", {u"A", u"B"}},
        {"plain path", u"C:\\work\\out", {}, u"C:\\work\\out", {u"C:\\work\\out"}},
        {"UNC path loses its leading backslashes", u"\\\\server\\share", {}, u"server\\share", {u"server\\share"}},
        {"unset macro", u"$(A)", {}, u"A", {u"A"}},
        {"parenthesis in a path",
         u"C:\\Program Files (x86)\\Lib",
         {},
         u"C:\\Program Files (x86\\Lib",
         {u"C:\\Program Files (x86", u"Lib"}},
        {"escaped parenthesis in a name", u"$(A%29B)", {{u"A)B", u"V"}}, u"V", {u"A)B"}},
        {"escaped backslash", u"a%5Cb", {}, u"a\\b", {u"a\\b"}},
        {"tail after a macro", u"$(A)\\x\\y", {{u"A", u"V"}}, u"V\\x\\y", {u"A", u"x\\y"}},
        {"tail after an unset macro", u"$(A)\\x\\y", {}, u"A\\x\\y", {u"A", u"x\\y"}},
        {"trailing backslash", u"$(A)\\", {{u"A", u"V"}}, u"V", {u"A"}},
        {"empty part skipped", u"$(A))x", {{u"A", u"V"}}, u"V\\x", {u"A", u"x"}},
        {"blank part skipped, name untrimmed", u"$(A)) )$( B )", {{u" B ", u"W"}}, u"A\\W", {u"A", u" B "}},
        {"empty first part still counts", u")$(A)", {{u"A", u"V"}}, u"\\V", {u"A"}},
        {"empty first part, unset macro", u")$(A)", {}, u"A", {u"A"}},
        {"space after a macro", u"$(A) x", {{u"A", u"V"}}, u"V\\ x", {u"A", u" x"}},
        {"plus in a name", u"$(A+B)", {{u"A B", u"V"}}, u"V", {u"A B"}},
        {"escaped letter", u"%41", {}, u"A", {u"A"}},
        {"escaped letter names a variable", u"%41", {{u"A", u"V"}}, u"V", {u"A"}},
        {"escaped percent", u"100%%", {}, u"100%", {u"100%"}},
        {"source is trimmed", u"  $(A)\t\r\n", {{u"A", u"V"}}, u"V", {u"A"}},
        {"quote that opens the only part", u"\"a)b\"", {}, u"a)b", {u"a)b"}},
        {"quote inside the only part", u"x\"a)b\"", {}, u"x\"a)b\"", {u"x\"a)b\""}},
        {"quoted parenthesis", u"\"C:\\x)y\"\\$(A)", {{u"A", u"V"}}, u"C:\\x)y\\V", {u"C:\\x)y", u"A"}},
        {"line break splits", u"$(A)\r\n$(B)", {{u"A", u"va"}, {u"B", u"vb"}}, u"va\\vb", {u"A", u"B"}},
        {"NUL ends the source", String(u"$(A)\0$(B)", 9), {{u"A", u"va"}, {u"B", u"vb"}}, u"va", {u"A"}},
        {"outside CP1252: looked up as the substitute", u"$(日)", {{u"?", u"V"}}, u"V", {u"?"}, Cp1252},
        {"outside CP1252: shown as the substitute", u"C:\\日本\\$(A)", {}, u"C:\\??\\$(A", {u"C:\\??\\$(A"}, Cp1252},
        {"CP932 keeps the name", u"$(日本)\\x", {{u"日本", u"V"}}, u"V\\x", {u"日本", u"x"}, Cp932},
    };
    for (const ExpandCase& row : cases) {
        SCOPED_TRACE(row.label);
        RecordingEnvironment environment{row.environment, {}};
        EXPECT_EQ(pathexpand::ExpandPathMacros(row.source, environment.Lookup(), row.codePage), row.expected);
        EXPECT_EQ(environment.asked, row.asked);
    }
}

struct FailureCase {
    String source;
    const CodePage& codePage;
    // Chooses the exception: true expects EUrlEncodingError, for an escape cut short, and false
    // expects EConvertError, for digits that are not hexadecimal.
    bool truncated;
    String message;
};

// A is set in every row and yet nothing may be asked for, which shows that all parts are decoded
// before the first lookup. Positions start at 1 and count bytes of the code page within the part:
// in $(A)\ab%4 the part is ab%4, so the position is 3. With 日 in front of the percent sign it is 3
// under CP932, where that character takes two bytes, and 4 under UTF-8, where it takes three.
TEST(ExpandPathMacros, MalformedEscapesThrowBeforeAnyLookup)
{
    const String truncated = u"URL 表記用エンコード（%XX）文字列のエラー：位置 - ";
    const String notHex = u"URL 表記エンコードでは許されない文字 ";
    const FailureCase cases[] = {
        {u"ab%4", Utf8, true, truncated + u"3"},
        {u"$(A)\\ab%4", Utf8, true, truncated + u"3"},
        {u"100%", Utf8, true, truncated + u"4"},
        {u"%zz", Utf8, false, notHex + u"(%zz)：位置 - 1"},
        {u"$(A)\\日%zz", Cp932, false, notHex + u"(%zz)：位置 - 3"},
        {u"$(A)\\日%zz", Utf8, false, notHex + u"(%zz)：位置 - 4"},
        {u"$(A)\\日%4", Cp932, true, truncated + u"3"},
        {u"$(A)\\日%4", Utf8, true, truncated + u"4"},
    };
    for (const FailureCase& row : cases) {
        SCOPED_TRACE(runtime::ToUtf8(row.source) + " under " + row.codePage.name);
        RecordingEnvironment environment{{{u"A", u"V"}}, {}};
        // The type and the message are checked together. An exception of another type leaves the
        // loop and fails the test.
        try {
            pathexpand::ExpandPathMacros(row.source, environment.Lookup(), row.codePage);
            ADD_FAILURE() << "no exception";
        } catch (const runtime::EUrlEncodingError& e) {
            EXPECT_TRUE(row.truncated);
            EXPECT_EQ(e.Message(), row.message);
        } catch (const runtime::EConvertError& e) {
            EXPECT_FALSE(row.truncated);
            EXPECT_EQ(e.Message(), row.message);
        }
        EXPECT_TRUE(environment.asked.empty());
    }
}

TEST(ExpandPathMacros, DefaultsToTheProcessEnvironment)
{
    // The last argument overwrites an inherited value. Without the variable the expectation below
    // means nothing, so a failure here ends the test.
    ASSERT_EQ(setenv("IDELAUNCH_EXPAND_TEST_LIB", "/opt/lib", 1), 0);
    unsetenv("IDELAUNCH_EXPAND_TEST_UNSET");
    EXPECT_EQ(pathexpand::ExpandPathMacros(u"$(IDELAUNCH_EXPAND_TEST_LIB)\\$(IDELAUNCH_EXPAND_TEST_UNSET)"),
              u"/opt/lib\\IDELAUNCH_EXPAND_TEST_UNSET");
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow. The check above is an EXPECT, so a mismatch still gets here.
    unsetenv("IDELAUNCH_EXPAND_TEST_LIB");
}

// Set and unset macros alternate, and the expected text grows beside the source, about eight
// million characters of it. No time is asserted, but an expander that copied its whole result for
// each part would make this run very long.
TEST(ExpandPathMacros, MillionPartsInOneSource)
{
    constexpr std::size_t parts = 1'000'000;
    String source, expected;
    for (std::size_t i = 0; i < parts; ++i) {
        const bool set = i % 2 == 0;
        source += set ? u"$(Lib)\\" : u"$(Unset)\\";
        expected += set ? u"C:\\lib\\" : u"Unset\\";
    }
    source += u"end";
    expected += u"end";
    // Only Lib is set, so Unset and the closing end both come out as their own names.
    const Environment variables{{u"Lib", u"C:\\lib"}};
    const auto lookup = [&](StringView name) {
        const auto it = variables.find(String(name));
        return it == variables.end() ? String() : it->second;
    };
    EXPECT_EQ(pathexpand::ExpandPathMacros(source, lookup, Utf8), expected);
}

}  // namespace
