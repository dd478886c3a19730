// run.exe [--env-file F] PROGRAM [ARGS...]
// Starts PROGRAM as the IDE's debugger does: under this small debugger, with
// the IDE's environment profile on top of the caller's, and the debugger-
// notification level written before the program runs an instruction of its
// own. Serves debug events until the program ends; returns its exit code.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kLevelName[] = "debugger_notification_level";

// Exit codes of the launcher's own failures, apart from any program's.
constexpr int kUsage = 2;
constexpr int kCannotStart = 126;
constexpr int kNotFound = 127;
constexpr int kNoLevel = 125;

void Fail(const wchar_t* format, const std::wstring& a = {}, const std::wstring& b = {})
{
    fwprintf(stderr, L"run.exe: ");
    fwprintf(stderr, format, a.c_str(), b.c_str());
    fwprintf(stderr, L"\n");
}

std::wstring Utf8ToWide(const std::string& bytes)
{
    if (bytes.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), out.data(), size);
    return out;
}

std::wstring Folder(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Names compare as Windows compares them: without regard to case.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_LESS_THAN;
    }
};
using Environment = std::map<std::wstring, std::wstring, NameLess>;

// The profile is data: each NAME=VALUE line is taken as it stands.
bool ReadProfile(const std::wstring& path, Environment& into)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(L"%ls: cannot read", path);
        return false;
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            Fail(L"%ls: not a NAME=VALUE line: %ls", path, Utf8ToWide(line));
            return false;
        }
        into[Utf8ToWide(line.substr(0, equals))] = Utf8ToWide(line.substr(equals + 1));
    }
    return true;
}

Environment CurrentEnvironment()
{
    Environment environment;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1) {
        const wchar_t* equals = wcschr(entry + 1, L'=');  // "=C:=C:\..." names start with '='
        if (equals)
            environment[std::wstring(entry, equals)] = equals + 1;
    }
    FreeEnvironmentStringsW(block);
    return environment;
}

std::vector<wchar_t> EnvironmentBlock(const Environment& environment)
{
    std::vector<wchar_t> block;
    for (const auto& [name, value] : environment) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(L'=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    if (block.size() == 1)
        block.push_back(L'\0');
    return block;
}

// Quoted so that CommandLineToArgvW and the C runtime give back the same argument.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::optional<std::wstring> FindProgram(const std::wstring& program)
{
    std::wstring found(MAX_PATH, L'\0');
    const bool hasFolder = program.find_first_of(L"\\/:") != std::wstring::npos;
    DWORD length = 0;
    if (hasFolder) {
        length = GetFullPathNameW(program.c_str(), DWORD(found.size()), found.data(), nullptr);
    } else {
        length = SearchPathW(nullptr, program.c_str(), L".exe", DWORD(found.size()), found.data(), nullptr);
    }
    if (length == 0 || length >= found.size())
        return std::nullopt;
    found.resize(length);
    const DWORD attributes = GetFileAttributesW(found.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (hasFolder && found.size() < 4) 
            return std::nullopt;
        // "name" may stand for "name.exe", as the command prompt allows.
        const std::wstring withExe = found + L".exe";
        const DWORD exeAttributes = GetFileAttributesW(withExe.c_str());
        if (exeAttributes == INVALID_FILE_ATTRIBUTES || (exeAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return withExe;
    }
    return found;
}

template <class T>
bool Read(HANDLE process, std::uintptr_t address, T& into)
{
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), &into, sizeof into, &got) &&
           got == sizeof into;
}

// The address of the exported byte in the image loaded at base, read from the
// export table in the process's own memory.
std::optional<std::uintptr_t> FindExportedLevel(HANDLE process, std::uintptr_t base)
{
    IMAGE_DOS_HEADER dos{};
    if (!Read(process, base, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
        return std::nullopt;
    IMAGE_NT_HEADERS nt{};
    if (!Read(process, base + dos.e_lfanew, nt) || nt.Signature != IMAGE_NT_SIGNATURE)
        return std::nullopt;
    if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return std::nullopt;
    const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return std::nullopt;
    IMAGE_EXPORT_DIRECTORY exports{};
    if (!Read(process, base + directory.VirtualAddress, exports))
        return std::nullopt;
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        DWORD nameRva = 0;
        if (!Read(process, base + exports.AddressOfNames + 4 * std::uintptr_t(i), nameRva))
            return std::nullopt;
        char name[sizeof kLevelName] = {};
        if (!Read(process, base + nameRva, name) || std::memcmp(name, kLevelName, sizeof kLevelName) != 0)
            continue;
        WORD ordinal = 0;
        DWORD functionRva = 0;
        if (!Read(process, base + exports.AddressOfNameOrdinals + 2 * std::uintptr_t(i), ordinal) ||
            ordinal >= exports.NumberOfFunctions ||
            !Read(process, base + exports.AddressOfFunctions + 4 * std::uintptr_t(ordinal), functionRva))
            return std::nullopt;
        // A forwarder points into the export directory itself: not a variable.
        if (functionRva >= directory.VirtualAddress && functionRva < directory.VirtualAddress + directory.Size)
            return std::nullopt;
        return base + functionRva;
    }
    return std::nullopt;
}

bool RunningOnWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int Usage()
{
    fwprintf(stderr, L"usage: run.exe [--env-file FILE] PROGRAM [ARGS...]\n");
    return kUsage;
}

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    std::wstring envFile = Folder(ModulePath()) + L"\\profile.env";
    int at = 1;
    while (at < argc) {
        const std::wstring arg = argv[at];
        if (arg == L"--env-file") {
            if (at + 1 >= argc)
                return Usage();
            envFile = argv[at + 1];
            at += 2;
        } else if (arg.rfind(L"--env-file=", 0) == 0) {
            envFile = arg.substr(11);
            ++at;
        } else if (arg == L"--") {
            ++at;
            break;
        } else if (!arg.empty() && arg[0] == L'-') {
            return Usage();
        } else {
            break;
        }
    }
    if (at >= argc)
        return Usage();

    const std::wstring programArg = argv[at];
    const std::optional<std::wstring> program = FindProgram(programArg);
    if (!program) {
        Fail(L"%ls: not found", programArg);
        return kNotFound;
    }

    Environment environment = CurrentEnvironment();
    Environment profile;
    if (!ReadProfile(envFile, profile))
        return kUsage;
    for (auto& [name, value] : profile)
        environment[name] = value;
    std::vector<wchar_t> block = EnvironmentBlock(environment);

    std::wstring commandLine = Quoted(*program);
    for (int i = at + 1; i < argc; ++i)
        commandLine += L" " + Quoted(argv[i]);

    // The caller's show state goes on to the program.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    STARTUPINFOW childStartup{};
    childStartup.cb = sizeof childStartup;
    childStartup.dwFlags = startup.dwFlags & STARTF_USESHOWWINDOW;
    childStartup.wShowWindow = startup.wShowWindow;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &childStartup,
                        &process)) {
        Fail(L"%ls: cannot start it (error %ls)", *program, std::to_wstring(GetLastError()));
        return kCannotStart;
    }

    int result = 0;
    bool levelMissing = false;
    bool initialBreakpointSeen = false;
    bool letGo = false;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE)) {
            Fail(L"%ls: lost the program (error %ls)", *program, std::to_wstring(GetLastError()));
            TerminateProcess(process.hProcess, 1);
            result = kCannotStart;
            break;
        }
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            // The image is mapped and no instruction of the program has run yet.
            const auto base = reinterpret_cast<std::uintptr_t>(event.u.CreateProcessInfo.lpBaseOfImage);
            const std::optional<std::uintptr_t> level = FindExportedLevel(process.hProcess, base);
            const unsigned char one = 1;
            SIZE_T written = 0;
            if (!level || !WriteProcessMemory(process.hProcess, reinterpret_cast<LPVOID>(*level), &one, 1, &written) ||
                written != 1) {
                levelMissing = true;
                TerminateProcess(process.hProcess, kNoLevel);
            } else {
                FlushInstructionCache(process.hProcess, nullptr, 0);
            }
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        }
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
            // The loader's breakpoint is the debugger's own; everything else is the program's.
            if (!initialBreakpointSeen && (code == EXCEPTION_BREAKPOINT || code == 0x4000001F)) {
                initialBreakpointSeen = true;
                letGo = RunningOnWine();
            } else {
                continueStatus = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            result = int(event.u.ExitProcess.dwExitCode);
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
        if (letGo && !levelMissing) {
            // Wine loses non-volatile registers when a debugged process throws
            // inside a catch block, so there the program runs on undebugged
            // once the byte is written; on Windows we keep serving its events.
            DebugSetProcessKillOnExit(FALSE);
            if (DebugActiveProcessStop(process.dwProcessId)) {
                WaitForSingleObject(process.hProcess, INFINITE);
                DWORD code = 0;
                GetExitCodeProcess(process.hProcess, &code);
                result = int(code);
                break;
            }
            letGo = false;
        }
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (levelMissing) {
        Fail(L"%ls does not export %ls, so it cannot learn that the IDE started it", *program,
             Utf8ToWide(kLevelName));
        return kNoLevel;
    }
    return result;
}
