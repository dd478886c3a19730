// Replays Visual Studio's custom debug command, run.exe with the program and
// its arguments as the Command Arguments, against recipe_probe.exe: the level
// must be set before the program's first constructor, the arguments must
// arrive as in a direct start, and the profile's values exactly; Stop
// Debugging, which terminates run.exe, ends the program too.
//
// usage: custom_command.exe RUN_EXE PROBE_EXE... [GoogleTest options]
// (the probe with and without symbols); each check is a test of its own.
#include "steps.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the probe printed, decoded. whole becomes true only at the END line, so output that was cut
// short or never came can be told from a complete report.
struct Report {
    std::string levels;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool whole = false;
};

// Arguments and variables arrive as pairs of hex digits, which keeps line breaks and other special
// bytes from disturbing the line format: 6120 becomes "a" and a blank. An odd last digit is
// ignored.
std::string FromHex(const std::string& hex)
{
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return text;
}

// Starts the command line with its stdout on a pipe, whose reading end it gives.
bool StartPiped(const std::wstring& application, std::wstring commandLine, PROCESS_INFORMATION& process,
                HANDLE& readEnd)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    return started;
}

// Starts the command line with its stdout on a pipe and reads it to the end.
std::string Output(const std::wstring& application, std::wstring commandLine, DWORD& code)
{
    PROCESS_INFORMATION process{};
    HANDLE readEnd = nullptr;
    code = 0xffffffff;
    const bool started = StartPiped(application, commandLine, process, readEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &code);
        }
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    return output;
}

// Goes through the output line by line and skips lines with an unknown prefix. A last line without
// a line break still counts, and a carriage return before the break is dropped.
Report Parse(const std::string& output)
{
    Report report;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("LEVEL=", 0) == 0) {
            report.levels = line.substr(6);
        } else if (line.rfind("ARG=", 0) == 0) {
            report.arguments.push_back(FromHex(line.substr(4)));
        } else if (line.rfind("ENV=", 0) == 0) {
            const std::string entry = FromHex(line.substr(4));
            // The search starts at 1 because Windows keeps entries such as =C:=C:\dir, whose names
            // begin with an equals sign. Starting at 0 would give them an empty name.
            const size_t equals = entry.find('=', 1);
            report.environment[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
        } else if (line == "END") {
            report.whole = true;
        }
        start = end + 1;
    }
    return report;
}

// Nothing is escaped, which is enough for file paths, since Windows allows no quotes in them.
std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

// Terminates run.exe as Stop Debugging does, once the program it started
// (launch_probe.exe waiting) said its PID; whether the program ended too.
bool EndsWithRunExe(const std::wstring& runExe, const std::wstring& waiter, std::string& detail)
{
    PROCESS_INFORMATION process{};
    HANDLE readEnd = nullptr;
    const bool started = StartPiped(runExe, Quoted(runExe) + L" " + Quoted(waiter) + L" wait", process, readEnd);
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (started && output.find("READY") == std::string::npos &&
           ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    const size_t at = output.find("PID=");
    const DWORD pid = at == std::string::npos ? 0 : DWORD(std::strtoul(output.c_str() + at + 4, nullptr, 10));
    HANDLE program = pid ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid) : nullptr;
    bool ended = false;
    if (started) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        ended = program && WaitForSingleObject(program, 10000) == WAIT_OBJECT_0;
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (program && !ended)
        TerminateProcess(program, 1);
    if (program)
        CloseHandle(program);
    CloseHandle(readEnd);
    detail = program ? "" : "the program's PID was not read: " + output;
    return ended;
}

std::string Narrow(const std::wstring& s)
{
    const size_t slash = s.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? s : s.substr(slash + 1);
    return std::string(name.begin(), name.end());
}

// The probe's two starts, made once by whichever of its tests runs first.
struct Starts {
    bool made = false;
    Report direct;
    Report via;
    DWORD directCode = 0;
    DWORD viaCode = 0;
};

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: custom_command.exe RUN_EXE PROBE_EXE...\n");
        return 2;
    }
    const std::wstring runExe = argv[1];

    // The profile, as saved on Windows: CRLF, values with blanks, quotes and
    // what would be expanded elsewhere.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring profile = std::wstring(folder) + L"idelaunch-custom-command.env";
    const std::map<std::string, std::string> values = {
        {"BDS", "C:\\Program Files\\IDE"},
        {"BDSLIB", "it's \"quoted\" %PATH% $(BDS) a=b"},
        {"Platform", "Win32"},
    };
    std::string text = "# the IDE's environment\r\n";
    for (const auto& [name, value] : values) {
        text += name + "=" + value + "\r\n";
    }
    HANDLE file = CreateFileW(profile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(file);
    SetEnvironmentVariableW(L"CALLER_VARIABLE", L"kept  as it is");

    // Command Arguments as typed into the project's debugging settings; the
    // IDE puts the command, quoted, before them.
    const std::wstring programArguments = L" \"a b\" \"\" q'x *";
    const std::vector<std::string> expected = {"a b", "", "q'x", "*"};
    for (int i = 2; i < argc; ++i) {
        const std::wstring probe = argv[i];
        wintest::Scenario scenario("custom command, " + Narrow(probe));
        auto starts = std::make_shared<Starts>();
        const auto made = [=] {
            if (!starts->made) {
                starts->made = true;
                starts->direct = Parse(Output(probe, Quoted(probe) + programArguments, starts->directCode));
                starts->via = Parse(
                    Output(runExe,
                           Quoted(runExe) + L" --env-file " + Quoted(profile) + L" " + Quoted(probe) + programArguments,
                           starts->viaCode));
            }
            return starts;
        };
        scenario.Step("a direct start leaves the level at 0", [=] {
            const Report& direct = made()->direct;
            EXPECT_TRUE(direct.whole && direct.levels == "0 0") << direct.levels;
        });
        scenario.Step("run.exe sets the level before the first constructor", [=] {
            const Report& via = made()->via;
            EXPECT_TRUE(via.whole && via.levels == "1 1")
                << "levels at the first constructor and in main: " << via.levels;
        });
        scenario.Step("the arguments arrive as given, as in a direct start", [=] {
            EXPECT_EQ(made()->direct.arguments, expected);
            EXPECT_EQ(made()->via.arguments, expected);
        });
        scenario.Step("run.exe returns the program's code", [=] {
            const DWORD viaCode = made()->viaCode;
            const DWORD directCode = made()->directCode;
            EXPECT_TRUE(viaCode == directCode && viaCode == expected.size())
                << viaCode << " through run.exe, " << directCode << " directly";
        });
        scenario.Step("the profile's values and the caller's arrive exactly", [=] {
            const Report& via = made()->via;
            const auto caller = via.environment.find("CALLER_VARIABLE");
            bool exact = caller != via.environment.end() && caller->second == "kept  as it is";
            std::string detail;
            for (const auto& [name, value] : values) {
                const auto seen = via.environment.find(name);
                if (seen == via.environment.end() || seen->second != value) {
                    exact = false;
                    detail += name + "=" + (seen == via.environment.end() ? "<unset>" : seen->second) + "; ";
                }
            }
            EXPECT_TRUE(exact) << detail;
        });
    }

    const std::wstring probe = argv[2];
    const std::wstring waiter = probe.substr(0, probe.find_last_of(L"\\/") + 1) + L"launch_probe.exe";
    wintest::Scenario stop("custom command");
    stop.Step("Stop Debugging, run.exe terminated, ends the program", [=] {
        std::string detail;
        EXPECT_TRUE(EndsWithRunExe(runExe, waiter, detail)) << detail;
    });
    const int result = RUN_ALL_TESTS();
    DeleteFileW(profile.c_str());
    return result;
}
