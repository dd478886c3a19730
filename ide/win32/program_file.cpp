// Finding, reading and checking the program before it is started.
#include "program_file.h"

#include "ide/core/messages.h"

#include <algorithm>
#include <optional>

namespace launch {

namespace {

bool Exists(const std::wstring& path, bool& directory)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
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

bool ReadProgram(ProgramFile& file, DWORD& error)
{
    file.handle = CreateFileW(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    if (file.handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.handle, &size) || size.QuadPart > (1LL << 30)) {
        error = GetLastError();
        return false;
    }
    file.bytes.resize(std::size_t(size.QuadPart));
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        DWORD got = 0;
        const DWORD want = DWORD(std::min<std::size_t>(file.bytes.size() - done, 1 << 24));
        if (!ReadFile(file.handle, file.bytes.data() + done, want, &got, nullptr) || got == 0) {
            error = GetLastError();
            return false;
        }
        done += got;
    }
    return true;
}

}  // namespace

int OpenProgram(const std::wstring& shown, ProgramFile& file)
{
    bool directory = false;
    const std::optional<std::wstring> program = shown.empty() ? std::nullopt : FindProgram(shown, directory);
    if (!program)
        return Fail(StatusNotFound, shown.empty() ? Wide(EmptyProgramShown, 2) : shown, NotFoundText);
    if (directory)
        return Fail(StatusCannotRun, shown, IsDirectoryText);
    file.path = *program;
    DWORD error = 0;
    if (!ReadProgram(file, error))
        return Fail(StatusCannotRun, shown, std::string(CannotReadText) + ": " + ErrorText(error));
    // Checked before the start: a file that is no Windows program (an ELF
    // file named .exe, which Wine would run outside any debugger) is never started.
    file.lookup = pe::FindExport(file.bytes.data(), file.bytes.size(), LevelSymbol);
    if (const char* why = ProblemText(file.lookup.result))
        return Fail(StatusCannotRun, shown, why);
    // A 32-bit debugger cannot debug a 64-bit process.
    if (file.lookup.pe32Plus && sizeof(void*) == 4)
        return Fail(StatusCannotRun, shown, SixtyFourBitText);
    return 0;
}

}  // namespace launch
