// run.exe as the program's debugger: its start with the caller's handles,
// show state and a job that ends it with run.exe, then the debug loop.
#include "trace.h"

#include "ide/core/messages.h"

#include <cstdint>

namespace launch {

namespace {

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

// The caller's standard handles go to the program, and no other handle: the
// program writes where the caller's redirections point, as in a direct start.
struct Inheritance {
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

// The program started under run.exe's debugging; false if it could not be.
bool Start(ProgramFile& file, wchar_t* const* args, int count, std::vector<wchar_t>& environment,
           Inheritance& inheritance, PROCESS_INFORMATION& process)
{
    std::wstring commandLine = Quoted(file.path);
    for (int i = 0; i < count; ++i)
        commandLine += L" " + Quoted(args[i]);
    const DWORD flags = DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT;
    bool started = CreateProcessW(file.path.c_str(), commandLine.data(), nullptr, nullptr, inheritance.Inherits(),
                                  flags | inheritance.Flags(), environment.data(), nullptr,
                                  &inheritance.startup.StartupInfo, &process);
    CloseHandle(file.handle);
    if (!started)
        return false;
    // The program ends with run.exe however run.exe ends (Stop Debugging, Task
    // Manager), as a debugger's program ends with its debugger, also where
    // run.exe has let it go; the programs it starts are not held.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        AssignProcessToJobObject(job, process.hProcess);
    return true;
}

// The program's debug events served until it ends: the byte written when
// its image is mapped. Returns its exit code, or a status after a message.
int Serve(const PROCESS_INFORMATION& process, const ProgramFile& file, const std::wstring& shown)
{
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
                result = Fail(StatusCannotRun, shown, LostProgramText + ErrorText(GetLastError()));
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
            if (!WriteProcessMemory(process.hProcess, reinterpret_cast<LPVOID>(base + file.lookup.rva), &one, 1,
                                    &written) ||
                written != 1) {
                Fail(0, shown, CannotSetText + ErrorText(GetLastError()) + NotStartedText);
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
    return levelFailed ? StatusCannotRun : result;
}

}  // namespace

int Debug(ProgramFile& file, const std::wstring& shown, wchar_t* const* args, int count,
          std::vector<wchar_t>& environment)
{
    // The caller's show state goes on to the program.
    STARTUPINFOW own{};
    own.cb = sizeof own;
    GetStartupInfoW(&own);
    Inheritance inheritance(own.dwFlags & STARTF_USESHOWWINDOW, own.wShowWindow);
    PROCESS_INFORMATION process{};
    if (!Start(file, args, count, environment, inheritance, process))
        return Fail(StatusCannotRun, shown, CannotStartItText + ErrorText(GetLastError()));
    const int result = Serve(process, file, shown);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

}  // namespace launch
