// Replays Visual Studio's custom debug command, run.exe with the program and
// its arguments as the Command Arguments, against recipe_probe.exe: the level
// must be set before the program's first constructor, the arguments must
// arrive as in a direct start, and the profile's values exactly; Stop
// Debugging, which terminates run.exe, ends the program too.
//
// usage: custom_command.exe RUN_EXE PROBE_EXE...   (with and without symbols)
#include "harness.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct Report {
    std::string levels;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    bool whole = false;
};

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
            const size_t equals = entry.find('=', 1);
            report.environment[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
        } else if (line == "END") {
            report.whole = true;
        }
        start = end + 1;
    }
    return report;
}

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

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    wintest::Harness h;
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
        const std::string label = "custom command, " + Narrow(probe) + ": ";
        DWORD directCode = 0;
        DWORD viaCode = 0;
        const Report direct = Parse(Output(probe, Quoted(probe) + programArguments, directCode));
        const Report via = Parse(
            Output(runExe, Quoted(runExe) + L" --env-file " + Quoted(profile) + L" " + Quoted(probe) + programArguments,
                   viaCode));
        h.Check(direct.whole && direct.levels == "0 0", label + "a direct start leaves the level at 0", direct.levels);
        h.Check(via.whole && via.levels == "1 1", label + "run.exe sets the level before the first constructor",
                "levels at the first constructor and in main: " + via.levels);
        h.Check(direct.arguments == expected && via.arguments == expected,
                label + "the arguments arrive as given, as in a direct start");
        h.Check(viaCode == directCode && viaCode == expected.size(), label + "run.exe returns the program's code",
                std::to_string(viaCode) + " through run.exe, " + std::to_string(directCode) + " directly");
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
        h.Check(exact, label + "the profile's values and the caller's arrive exactly", detail);
    }
    DeleteFileW(profile.c_str());

    const std::wstring probe = argv[2];
    const std::wstring waiter = probe.substr(0, probe.find_last_of(L"\\/") + 1) + L"launch_probe.exe";
    std::string detail;
    h.Check(EndsWithRunExe(runExe, waiter, detail), "Stop Debugging, run.exe terminated, ends the program", detail);
    return h.Finish();
}
