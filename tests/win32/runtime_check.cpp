// The runtime's Windows files under a real Windows API (Wine): environment
// names without regard to case, conversions through the ANSI code page the
// process was started with, and Windows' case mapping.
// runtime_check.exe 932 | 1252 [GoogleTest options] — the ANSI code page the
// process must have; every check is a test of its own.
#include "steps.h"

#include "pathexpand/expand.h"
#include "runtime/codepage.h"
#include "runtime/environment.h"
#include "runtime/exceptions.h"
#include "runtime/text.h"
#include "shell/core.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using runtime::String;

namespace {

// Builds its test list at run time: single conditions and table rows become closures that return
// an Outcome, and Check registers each one with GoogleTest. main stores the wanted page first,
// then lets CommonChecks and the group for page 932 or 1252 register, and runs the tests last. The
// variables CommonChecks sets are in the process environment from registration on, so its tests
// find them when they run later. Expansion rows go through Expanded, which turns a thrown message
// into text that is compared like a result.
unsigned wantedPage = 0;

// Each check: what it holds, and what to show when it does not.
struct Outcome {
    bool ok;
    // Printed after the check's full name on failure; left empty where the name already says
    // enough.
    std::string detail;
};

// Registers one check as a test; it fails at once when the process has not
// the ANSI code page the checks are written for.
void Check(const std::string& suite, const std::string& name, std::function<Outcome()> check)
{
    // Keeps both names as written for the failure message, since GoogleTest is given what TestName
    // makes of them.
    const std::string full = suite + ": " + name;
    // GoogleTest takes the fixture class from the factory's return type, hence the explicit
    // StepTest pointer; it also owns and deletes the object the factory makes.
    testing::RegisterTest(wintest::TestName(suite).c_str(), wintest::TestName(name).c_str(), nullptr, nullptr, __FILE__,
                          __LINE__, [full, check]() -> wintest::StepTest* {
                              return new wintest::StepTest([full, check] {
                                  // ASSERT_EQ returns from this closure, so on a wrong page the
                                  // check itself does not run and the page is the one failure
                                  // reported.
                                  ASSERT_EQ(GetACP(), wantedPage) << "the process's ANSI code page";
                                  const Outcome outcome = check();
                                  EXPECT_TRUE(outcome.ok)
                                      << full << (outcome.detail.empty() ? "" : ": ") << outcome.detail;
                              });
                          });
}

std::string Show(const String& text) { return "'" + runtime::ToUtf8(text) + "'"; }

// The expansion's result, or the message of the exception it threw, so that
// success and failure rows share one table.
String Expanded(runtime::StringView source)
{
    try {
        return pathexpand::ExpandPathMacros(source);
    } catch (...) {
        // The mark keeps a thrown message from matching a row that expects the same words as a
        // successful result.
        return u"!" + runtime::InnermostMessage(std::current_exception());
    }
}

// A null value deletes the variable, while an empty string leaves it defined with no text;
// CommonChecks uses both.
void Set(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

struct ExpandRow {
    const char* name;
    String source;
    String expected;  // "!" + message when the expansion must fail
};

// Expanded when the test runs, after the variables the group sets.
void CheckExpansions(const char* group, const std::vector<ExpandRow>& rows, void (*before)() = nullptr)
{
    for (const ExpandRow& row : rows) {
        // The row is captured by copy because the vector is gone by the time the tests run.
        Check(group, row.name, [row, before] {
            if (before)
                before();
            const String got = Expanded(row.source);
            return Outcome{got == row.expected, "got " + Show(got) + ", expected " + Show(row.expected)};
        });
    }
}

// Message text up to the position; each row appends the number it expects.
const String FailureA = u"!URL 表記用エンコード（%XX）文字列のエラー：位置 - ";

void CommonChecks()
{
    Set(L"Platform", L"Win32");
    Set(L"IDELAUNCH_EMPTY", L"");
    Set(L"IDELAUNCH_UNSET", nullptr);
    Check("environment", "'platform' finds Platform", [] {
        return Outcome{runtime::EnvironmentValue(u"platform") == u"Win32", ""};
    });
    Check("environment", "'PLATFORM' finds Platform", [] {
        return Outcome{runtime::EnvironmentValue(u"PLATFORM") == u"Win32", ""};
    });
    Check("environment", "an unset variable reads empty", [] {
        return Outcome{runtime::EnvironmentValue(u"IDELAUNCH_UNSET").empty(), ""};
    });
    Check("environment", "an empty variable reads empty", [] {
        return Outcome{runtime::EnvironmentValue(u"IDELAUNCH_EMPTY").empty(), ""};
    });
    Check("environment", "a name with a NUL finds nothing, not the name before it", [] {
        // The explicit length of 10 (8 letters, the NUL, the x) carries the NUL into the name;
        // without a count the literal would end at it and find Platform.
        return Outcome{runtime::EnvironmentValue(String(u"Platform\0x", 10)).empty(), ""};
    });
    const std::wstring longValue(5000, L'v');
    Set(L"IDELAUNCH_LONG", longValue.c_str());
    Check("environment", "a value longer than the first buffer comes back whole", [] {
        return Outcome{runtime::EnvironmentValue(u"IDELAUNCH_LONG") == String(5000, u'v'), ""};
    });
    Set(L"BDSLIB", L"C:\\Program Files\\IDE\\lib");
    // Positions count from 1 and restart after a macro and its backslash: in "100%" the % is
    // fourth, and in "$(A)\ab%4" it is third within "ab%4".
    CheckExpansions("expand", {
                                  {"macro in another case", u"$(platform)", u"Win32"},
                                  {"default text, IDE environment", u"$(BDSLIB)\\$(Platform)\\debug",
                                   u"C:\\Program Files\\IDE\\lib\\Win32\\debug"},
                                  {"failure A at the end", u"100%", FailureA + u"4"},
                                  {"failure A after a macro", u"$(A)\\ab%4", FailureA + u"3"},
                                  {"failure B", u"%zz", u"!URL 表記エンコードでは許されない文字 (%zz)：位置 - 1"},
                              });

    struct CaseRow {
        const char* name;
        String source;
        String upper;
        String lower;
    };
    // Expected texts keep the length of their source: sharp s stays itself instead of becoming SS,
    // and the Deseret letters are surrogate pairs that must be mapped as pairs.
    const std::vector<CaseRow> cases{
        {"ASCII", u"Path.Exe", u"PATH.EXE", u"path.exe"},
        {"Latin-1", u"Éaé", u"ÉAÉ", u"éaé"},
        {"Greek and Cyrillic", u"ΣσжЖ", u"ΣΣЖЖ", u"σσжж"},
        {"sharp s has no one-to-one upper case", u"ß", u"ß", u"ß"},
        {"full-width Latin", u"ＡＢｃ", u"ＡＢＣ", u"ａｂｃ"},
        {"supplementary plane (Deseret)", u"\U00010428\U00010400", u"\U00010400\U00010400", u"\U00010428\U00010428"},
        {"a lone surrogate is left alone", String(u"\xd800x", 2), String(u"\xd800X", 2), String(u"\xd800x", 2)},
    };
    for (const CaseRow& row : cases) {
        Check("upper case", row.name, [row] {
            const String got = runtime::UpperCase(row.source);
            return Outcome{got == row.upper, "got " + Show(got)};
        });
        Check("lower case", row.name, [row] {
            const String got = runtime::LowerCase(row.source);
            return Outcome{got == row.lower, "got " + Show(got)};
        });
    }

    struct TitleRow {
        String path;
        String title;
    };
    // The expected title is the last path component, after either kind of slash, cut at its first
    // dot, with one capital and the rest lower case: MyTOOL.beta.exe gives Mytool.
    for (const TitleRow& row : std::vector<TitleRow>{{u"C:\\Program Files\\IDE\\bin\\PathExpand.exe", u"Pathexpand"},
                                                     {u"D:/tools/MyTOOL.beta.exe", u"Mytool"},
                                                     {u"Z:\\ÉCRAN.EXE", u"Écran"}}) {
        Check("title from", runtime::ToUtf8(row.path), [row] {
            const String got = shell::core::TitleFromExecutablePath(row.path);
            return Outcome{got == row.title, "got " + Show(got)};
        });
    }
}

void Checks932()
{
    Check("cp932", "a kanji is two bytes", [] { return Outcome{runtime::ToAnsi(u"漢") == "\x8A\xBF", ""}; });
    // Ten bytes, two for each of the five characters.
    Check("cp932", "bytes back to text", [] {
        return Outcome{runtime::FromAnsi("\x90\xDA\x91\xB1\x83\x65\x83\x58\x83\x67") == u"接続テスト", ""};
    });
    // A lead byte without its trail byte is the host's substitute, not a cut or a failure.
    Check("cp932", "a lone lead byte at the end keeps the text before it", [] {
        const String cut = runtime::FromAnsi("ab\x81");
        return Outcome{cut.size() == 3 && cut.compare(0, 2, u"ab") == 0, "got " + Show(cut)};
    });
    // Positions are counted in ANSI bytes, not UTF-16 units: in "ab漢%4" the letters are bytes 1
    // and 2, the kanji 3 and 4, so the % is at 5. Escapes are likewise joined as bytes before
    // decoding, so 8A and BF give one kanji.
    CheckExpansions("cp932", {
                                 {"a double-byte character before % counts two", u"漢%4", FailureA + u"3"},
                                 {"offset within the failing segment only", u"$(A)\\ab漢%4", FailureA + u"5"},
                                 {"kana and kanji survive decoding", u"$(接続テスト)", u"接続テスト"},
                                 {"an escaped byte pair makes a kanji", u"%8A%BF", u"漢"},
                             });
}

void Checks1252()
{
    Check("cp1252", "the euro sign is 0x80", [] { return Outcome{runtime::ToAnsi(u"€") == "\x80", ""}; });
    Check("cp1252", "an unassigned byte still gives one character", [] {
        // The literal is split because b is a hexadecimal digit and would otherwise be read as
        // part of the \x81 escape.
        return Outcome{runtime::FromAnsi("a\x81"
                                         "b")
                               .size() == 3,
                       ""};
    });
    Check("cp1252", "A with macron becomes its best fit 'A'", [] {
        return Outcome{runtime::ToAnsi(u"Ā") == "A", "got '" + runtime::ToAnsi(u"Ā") + "'"};
    });
    // Pairs with the check above: ToAnsi accepts the best fit A for this character, while
    // ToAnsiExact must return no value for it.
    Check("cp1252", "a best-fit substitute is not an exact form", [] {
        return Outcome{!runtime::ToAnsiExact(u"Ā").has_value(), ""};
    });
    Check("cp1252", "a character without a best fit becomes '?'", [] {
        return Outcome{runtime::ToAnsi(u"漢") == "?", ""};
    });
    // The macro name is converted to the code page before the lookup, so $(Ā) finds the variable A
    // that the last argument sets. The rows for Ō and 漢 expect the converted name itself as the
    // result, O and ?.
    CheckExpansions("cp1252",
                    {
                        {"a Latin-1 byte before % counts one", u"é%4", FailureA + u"2"},
                        {"the substitute is looked up", u"$(Ā)", u"value of A"},
                        {"the substitute is shown", u"$(Ō)", u"O"},
                        {"a character with no best fit shows as '?'", u"$(漢)", u"?"},
                    },
                    [] { Set(L"A", L"value of A"); });
}

}  // namespace

// InitGoogleTest has to come first: it takes its own options out of argv, which leaves the page as
// argv[1]. A missing or non-numeric page becomes 0, which no process has as its code page, so the
// checks fail instead of running unguarded. A page other than 932 or 1252 gets the common checks
// alone.
int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    wantedPage = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 0;
    Check("process", "ANSI code page is " + std::to_string(wantedPage), [] {
        return Outcome{GetACP() == wantedPage, "GetACP() is " + std::to_string(GetACP())};
    });
    CommonChecks();
    if (wantedPage == 932)
        Checks932();
    if (wantedPage == 1252)
        Checks1252();
    return RUN_ALL_TESTS();
}
