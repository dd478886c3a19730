// run.exe [--env-file F] PROGRAM [ARGS...]
// Starts PROGRAM as the IDE's debugger does: under this small debugger, with
// the IDE's environment profile on top of the caller's, and the debugger-
// notification level written before the program runs an instruction of its
// own. Serves debug events until the program ends; returns its exit code.
// Its statuses, messages and profile format are idelaunch-run's.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "ide/launch_contract.h"
#include "ide/win32/pe_exports.h"
#include "ide/profile.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace launch;

// Converts by explicit length, so a null inside the text survives and no terminator is counted in
// the result.
std::string Utf8(const std::wstring& text)
{
    // The conversion call fails on a length of zero, so empty text is answered here.
    if (text.empty())
        return {};
    // Called without a buffer, it only reports the bytes needed: L"é" is one unit but gives 2. The
    // second call fills exactly that many.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Takes a byte range that needs no terminator, so Collect can convert a name and a value straight
// out of the middle of an entry.
std::wstring Wide(const char* bytes, std::size_t size)
{
    if (size == 0)
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), nullptr, 0);
    std::wstring out(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), out.data(), length);
    return out;
}

// "run.exe: FILE: TEXT", one line in one encoding: to a console as the
// console shows text (its code page may be any), elsewhere in UTF-8 as
// idelaunch-run writes it.
int Fail(int status, const std::wstring& file, const std::string& text)
{
    const std::string line = "run.exe: " + (file.empty() ? std::string() : Utf8(file) + ": ") + text + "\n";
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        const std::wstring wide = Wide(line.data(), line.size());
        WriteConsoleW(error, wide.data(), DWORD(wide.size()), &written, nullptr);
    } else {
        WriteFile(error, line.data(), DWORD(line.size()), &written, nullptr);
    }
    return status;
}

// The system's text for an error, in UTF-8 whatever the ANSI code page.
std::string ErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = text ? text : L"";
    LocalFree(text);
    while (!out.empty() && std::wcschr(L"\r\n .\u3002", out.back()))
        out.pop_back();
    return "error " + std::to_string(error) + (out.empty() ? "" : " (" + Utf8(out) + ")");
}

// The separator is dropped, so "C:\run.exe" gives "C:". That names the root only once a caller
// appends a backslash and a file name, as wmain does.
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
        // A path that does not fit returns the full buffer size, so only a smaller length is
        // complete; otherwise the buffer grows from 260 to 520 and on. A failure returns 0, which
        // ends the loop with an empty path, and Folder turns that into ".".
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
        // "Path" and "PATH" are neither less than the other, so the map treats them as one
        // variable.
        return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_LESS_THAN;
    }
};
using Environment = std::map<std::wstring, std::wstring, NameLess>;

// Called back by profile::Parse, with the Environment that ReadProfile passed as context.
void Collect(void* context, const profile::Entry& entry)
{
    auto& into = *static_cast<Environment*>(context);
    // One separator lies between name and value: "TEMP=x" has nameSize 4 and size 6, so the value
    // starts at 5 and has 1 byte. The size must exceed nameSize, or the subtraction wraps. A
    // repeated name overwrites the earlier value.
    into[Wide(entry.text, entry.nameSize)] = Wide(entry.text + entry.nameSize + 1, entry.size - entry.nameSize - 1);
}

// The profile read to its end, whatever it is (a file, a pipe), by the parser
// idelaunch-run uses.
bool ReadProfile(const std::wstring& path, Environment& into)
{
    // Sharing for writing admits a profile that another program holds open for writing. Backup
    // semantics let a folder be opened too, so a folder fails at ReadFile and is reported from
    // there.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(0, path, std::string(CannotReadText) + ": " + ErrorText(GetLastError()));
        return false;
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    // Stops at most one buffer past SizeLimit, so an endless pipe cannot fill memory, while Parse
    // still receives a size above the limit.
    while (bytes.size() <= profile::SizeLimit) {
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = GetLastError();
            // A pipe whose writer has closed its end reports a broken pipe; that is the normal end
            // of input, not a failure.
            ok = error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
            if (!ok)
                Fail(0, path, std::string(CannotReadText) + ": " + ErrorText(error));
            break;
        }
        // A regular file signals its end by a successful read of no bytes.
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    if (!ok)
        return false;
    // Entries reach the map while parsing goes on, so after a false return the caller must not use
    // what into holds.
    const profile::Outcome outcome = profile::Parse(bytes.data(), bytes.size(), Collect, &into);
    if (outcome.problem != profile::Problem::None) {
        char why[1024];
        profile::Describe(outcome, why, sizeof why);
        Fail(0, path, why);
        return false;
    }
    return true;
}

Environment CurrentEnvironment()
{
    Environment environment;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a run of terminated strings closed by an empty one, so each step skips the text
    // and its terminator.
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
    // Windows expects the block sorted by name without regard to case, which is the order NameLess
    // gives the map.
    for (const auto& [name, value] : environment) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(L'=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    // The block ends in two nulls. The last variable's terminator normally supplies the first;
    // with no variables it has to be added.
    if (block.size() == 1)
        block.push_back(L'\0');
    return block;
}

// Quoted so that CommandLineToArgvW and the C runtime give back the same argument.
std::wstring Quoted(const std::wstring& arg)
{
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, because they are special only
    // in front of a quote.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote itself: one
        // backslash and a quote become three backslashes and a quote. Before any other character
        // the run is copied unchanged.
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // The closing quote follows these, so they are doubled as well. Otherwise a folder path ending
    // in a backslash would escape that quote and swallow the next argument.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

bool Exists(const std::wstring& path, bool& directory)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path
    // must be ruled out first.
    directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// The file the command prompt would run for program; "name" may stand for "name.exe".
std::optional<std::wstring> FindProgram(const std::wstring& program, bool& directory)
{
    directory = false;
    std::wstring found(32768, L'\0');
    const bool hasFolder = program.find_first_of(L"\\/:") != std::wstring::npos;
    DWORD length = hasFolder
                       ? GetFullPathNameW(program.c_str(), DWORD(found.size()), found.data(), nullptr)
                       : SearchPathW(nullptr, program.c_str(), L".exe", DWORD(found.size()), found.data(), nullptr);
    if (length == 0 || length >= found.size())
        return std::nullopt;
    found.resize(length);
    bool withExeIsDirectory = false;
    if (Exists(found, directory) && !directory)
        return found;
    if (Exists(found + L".exe", withExeIsDirectory) && !withExeIsDirectory) {
        directory = false;
        return found + L".exe";
    }
    if (directory)
        return found;
    return std::nullopt;
}

// The program's file, held open so that it cannot be replaced until it runs,
// and read whole.
struct ProgramFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::vector<unsigned char> bytes;
};

bool ReadProgram(const std::wstring& path, ProgramFile& file, DWORD& error)
{
    // Sharing only for reading lets the loader open the file but keeps others from writing,
    // renaming or deleting it, so the bytes checked are the bytes started.
    file.handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.handle, &size) || size.QuadPart > (1LL << 30)) {
        error = GetLastError();
        return false;
    }
    file.bytes.resize(std::size_t(size.QuadPart));
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        DWORD got = 0;
        // Reads go in pieces of at most 16 MiB, so a 40 MiB file takes at least three. A read may
        // also return less than asked, which is why done decides when to stop.
        const DWORD want = DWORD(std::min<std::size_t>(file.bytes.size() - done, 1 << 24));
        if (!ReadFile(file.handle, file.bytes.data() + done, want, &got, nullptr) || got == 0) {
            error = GetLastError();
            return false;
        }
        done += got;
    }
    return true;
}

int Usage() { return Fail(StatusBadUsage, {}, "usage: run.exe [--env-file FILE] PROGRAM [ARGS...]"); }

bool RunningOnWine()
{
    // Every Windows process has ntdll loaded, so no reference is taken; only Wine's exports this
    // function.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The caller's standard handles go to the program, and no other handle: the
// program writes where the caller's redirections point, as in a direct start.
struct Inheritance {
    // Inheritable duplicates owned by this object, packed from the front. The attribute list keeps
    // a pointer to this array, so the object must not be copied or moved.
    HANDLE handles[3] = {};
    DWORD count = 0;
    std::vector<unsigned char> list;
    STARTUPINFOEXW startup{};

    explicit Inheritance(DWORD showFlags, WORD show)
    {
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = showFlags;
        startup.StartupInfo.wShowWindow = show;
        HANDLE* slots[3] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput,
                            &startup.StartupInfo.hStdError};
        const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            HANDLE own = GetStdHandle(which[i]);
            HANDLE copy = nullptr;
            if (own && own != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
                *slots[i] = copy;
                handles[count++] = copy;
            }
        }
        if (count == 0)
            return;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list.resize(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
        if (InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
            UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                      nullptr, nullptr))
            startup.lpAttributeList = attributes;
    }
    ~Inheritance()
    {
        if (startup.lpAttributeList)
            DeleteProcThreadAttributeList(startup.lpAttributeList);
        for (DWORD i = 0; i < count; ++i)
            CloseHandle(handles[i]);
    }
    bool Inherits() const { return count != 0; }
    DWORD Flags() const { return startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0; }
};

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
    bool directory = false;
    const std::optional<std::wstring> program = programArg.empty() ? std::nullopt : FindProgram(programArg, directory);
    if (!program)
        return Fail(StatusNotFound, programArg.empty() ? L"''" : programArg, NotFoundText);
    if (directory)
        return Fail(StatusCannotRun, programArg, IsDirectoryText);
    ProgramFile file;
    DWORD error = 0;
    if (!ReadProgram(*program, file, error))
        return Fail(StatusCannotRun, programArg, std::string(CannotReadText) + ": " + ErrorText(error));
    // Checked before the start: a file that is no Windows program (an ELF
    // file named .exe, which Wine would run outside any debugger) is never started.
    const pe::Lookup lookup = pe::FindExport(file.bytes.data(), file.bytes.size(), LevelSymbol);
    switch (lookup.result) {
    case pe::Result::NotPe:
        return Fail(StatusCannotRun, programArg, std::string(WrongFormatText) + " (not a PE file)");
    case pe::Result::NotFound:
        return Fail(StatusCannotRun, programArg, NoLevelText);
    case pe::Result::Found:
        break;
    }
    // A 32-bit debugger cannot debug a 64-bit process.
    if (lookup.pe32Plus && sizeof(void*) == 4)
        return Fail(StatusCannotRun, programArg, SixtyFourBitText);

    Environment environment = CurrentEnvironment();
    Environment profile;
    if (!ReadProfile(envFile, profile))
        return StatusBadUsage;
    for (auto& [name, value] : profile)
        environment[name] = value;
    std::vector<wchar_t> block = EnvironmentBlock(environment);

    std::wstring commandLine = Quoted(*program);
    for (int i = at + 1; i < argc; ++i)
        commandLine += L" " + Quoted(argv[i]);

    // The caller's show state goes on to the program.
    STARTUPINFOW own{};
    own.cb = sizeof own;
    GetStartupInfoW(&own);
    Inheritance inheritance(own.dwFlags & STARTF_USESHOWWINDOW, own.wShowWindow);
    PROCESS_INFORMATION process{};
    const DWORD flags = DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT;
    bool started =
        CreateProcessW(program->c_str(), commandLine.data(), nullptr, nullptr, inheritance.Inherits(),
                       flags | inheritance.Flags(), block.data(), nullptr, &inheritance.startup.StartupInfo, &process);
    CloseHandle(file.handle);
    if (!started)
        return Fail(StatusCannotRun, programArg, "cannot start it: " + ErrorText(GetLastError()));
    // The program ends with run.exe however run.exe ends (Stop Debugging, Task
    // Manager), as a debugger's program ends with its debugger, also where
    // run.exe has let it go; the programs it starts are not held.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        AssignProcessToJobObject(job, process.hProcess);

    int result = 0;
    bool levelFailed = false;
    bool initialBreakpointSeen = false;
    bool letGo = false;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 200)) {
            // The program is the one thing waited for: if it ended without
            // a debug event (it ran as no Windows process), so does the wait.
            if (GetLastError() == ERROR_SEM_TIMEOUT && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                continue;
            DWORD code = StatusCannotRun;
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &code))
                result = int(code);
            else
                result = Fail(StatusCannotRun, programArg, "lost the program: " + ErrorText(GetLastError()));
            TerminateProcess(process.hProcess, StatusCannotRun);
            break;
        }
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            // The image is mapped and no instruction of the program has run yet.
            const auto base = reinterpret_cast<std::uintptr_t>(event.u.CreateProcessInfo.lpBaseOfImage);
            const unsigned char one = 1;
            SIZE_T written = 0;
            if (!WriteProcessMemory(process.hProcess, reinterpret_cast<LPVOID>(base + lookup.rva), &one, 1, &written) ||
                written != 1) {
                Fail(0, programArg,
                     std::string("cannot set ") + LevelSymbol + ": " + ErrorText(GetLastError()) +
                         "; the program was not started");
                levelFailed = true;
                TerminateProcess(process.hProcess, StatusCannotRun);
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
        if (letGo && !levelFailed) {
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
    return levelFailed ? StatusCannotRun : result;
}
