// The runtime's Windows files under a real Windows API (Wine): environment
// names without regard to case, conversions through the ANSI code page the
// process was started with, and Windows' case mapping.
// runtime_check.exe 932 | 1252 — the ANSI code page the process must have.
#include "harness.h"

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

std::string Show(const String& text) { return "'" + runtime::ToUtf8(text) + "'"; }

// The expansion's result, or the message of the exception it threw, so that
// success and failure rows share one table.
String Outcome(runtime::StringView source)
{
    try {
        return pathexpand::ExpandPathMacros(source);
    } catch (...) {
        return u"!" + runtime::InnermostMessage(std::current_exception());
    }
}

void Set(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

struct ExpandRow {
    const char* name;
    String source;
    String expected;  // "!" + message when the expansion must fail
};

void CheckExpansions(wintest::Harness& h, const char* group, const std::vector<ExpandRow>& rows)
{
    for (const ExpandRow& row : rows) {
        const String got = Outcome(row.source);
        h.Check(got == row.expected, std::string(group) + ": " + row.name,
                "got " + Show(got) + ", expected " + Show(row.expected));
    }
}

const String FailureA = u"!URL 表記用エンコード（%XX）文字列のエラー：位置 - ";

void CommonChecks(wintest::Harness& h)
{
    Set(L"Platform", L"Win32");
    Set(L"IDELAUNCH_EMPTY", L"");
    Set(L"IDELAUNCH_UNSET", nullptr);
    h.Check(runtime::EnvironmentValue(u"platform") == u"Win32", "environment: 'platform' finds Platform");
    h.Check(runtime::EnvironmentValue(u"PLATFORM") == u"Win32", "environment: 'PLATFORM' finds Platform");
    h.Check(runtime::EnvironmentValue(u"IDELAUNCH_UNSET").empty(), "environment: an unset variable reads empty");
    h.Check(runtime::EnvironmentValue(u"IDELAUNCH_EMPTY").empty(), "environment: an empty variable reads empty");
    h.Check(runtime::EnvironmentValue(String(u"Platform\0x", 10)).empty(),
            "environment: a name with a NUL finds nothing, not the name before it");
    const std::wstring longValue(5000, L'v');
    Set(L"IDELAUNCH_LONG", longValue.c_str());
    h.Check(runtime::EnvironmentValue(u"IDELAUNCH_LONG") == String(5000, u'v'),
            "environment: a value longer than the first buffer comes back whole");
    Set(L"BDSLIB", L"C:\\Program Files\\IDE\\lib");
    CheckExpansions(h, "expand",
                    {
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
        h.Check(runtime::UpperCase(row.source) == row.upper, std::string("upper case: ") + row.name,
                "got " + Show(runtime::UpperCase(row.source)));
        h.Check(runtime::LowerCase(row.source) == row.lower, std::string("lower case: ") + row.name,
                "got " + Show(runtime::LowerCase(row.source)));
    }

    struct TitleRow {
        String path;
        String title;
    };
    for (const TitleRow& row : std::vector<TitleRow>{{u"C:\\Program Files\\IDE\\bin\\PathExpand.exe", u"Pathexpand"},
                                                     {u"D:/tools/MyTOOL.beta.exe", u"Mytool"},
                                                     {u"Z:\\ÉCRAN.EXE", u"Écran"}}) {
        const String got = shell::core::TitleFromExecutablePath(row.path);
        h.Check(got == row.title, "title from " + runtime::ToUtf8(row.path), "got " + Show(got));
    }
}

void Checks932(wintest::Harness& h)
{
    h.Check(runtime::ToAnsi(u"漢") == "\x8A\xBF", "cp932: a kanji is two bytes");
    h.Check(runtime::FromAnsi("\x90\xDA\x91\xB1\x83\x65\x83\x58\x83\x67") == u"接続テスト",
            "cp932: bytes back to text");
    // A lead byte without its trail byte is the host's substitute, not a cut or a failure.
    const String cut = runtime::FromAnsi("ab\x81");
    h.Check(cut.size() == 3 && cut.compare(0, 2, u"ab") == 0,
            "cp932: a lone lead byte at the end keeps the text before it", "got " + Show(cut));
    CheckExpansions(h, "cp932",
                    {
                        {"a double-byte character before % counts two", u"漢%4", FailureA + u"3"},
                        {"offset within the failing segment only", u"$(A)\\ab漢%4", FailureA + u"5"},
                        {"kana and kanji survive decoding", u"$(接続テスト)", u"接続テスト"},
                        {"an escaped byte pair makes a kanji", u"%8A%BF", u"漢"},
                    });
}

void Checks1252(wintest::Harness& h)
{
    h.Check(runtime::ToAnsi(u"€") == "\x80", "cp1252: the euro sign is 0x80");
    h.Check(runtime::FromAnsi("a\x81"
                              "b")
                    .size() == 3,
            "cp1252: an unassigned byte still gives one character");
    h.Check(runtime::ToAnsi(u"Ā") == "A", "cp1252: A with macron becomes its best fit 'A'",
            "got '" + runtime::ToAnsi(u"Ā") + "'");
    h.Check(!runtime::ToAnsiExact(u"Ā").has_value(), "cp1252: a best-fit substitute is not an exact form");
    h.Check(runtime::ToAnsi(u"漢") == "?", "cp1252: a character without a best fit becomes '?'");
    Set(L"A", L"value of A");
    CheckExpansions(h, "cp1252",
                    {
                        {"a Latin-1 byte before % counts one", u"é%4", FailureA + u"2"},
                        {"the substitute is looked up", u"$(Ā)", u"value of A"},
                        {"the substitute is shown", u"$(Ō)", u"O"},
                        {"a character with no best fit shows as '?'", u"$(漢)", u"?"},
                    });
}

}  // namespace

int main(int argc, char* argv[])
{
    wintest::Harness h;
    const unsigned wanted = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 0;
    if (!h.Check(GetACP() == wanted, "process ANSI code page is " + std::to_string(wanted),
                 "GetACP() is " + std::to_string(GetACP())))
        return h.Finish();
    CommonChecks(h);
    if (wanted == 932)
        Checks932(h);
    if (wanted == 1252)
        Checks1252(h);
    return h.Finish();
}
