// Reading the profile through the core and merging it with the caller's environment.
#include "environment.h"

#include "ide/core/messages.h"
#include "ide/core/profile.h"

#include <cwchar>

namespace launch {

bool NameLess::operator()(const std::wstring& a, const std::wstring& b) const
{
    // Ordinal, case-blind comparison makes Path and PATH one key. The map's order also becomes the
    // order of EnvironmentBlock.
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_LESS_THAN;
}

namespace {

void Collect(void* context, const profile::Entry& entry)
{
    auto& into = *static_cast<Environment*>(context);
    // For PATH=C:\x, nameSize is 4 and size is 9, so the value starts at offset 5 and is 4 bytes
    // long. A repeated name takes the later value but keeps the spelling of its first key.
    into[Wide(entry.text, entry.nameSize)] = Wide(entry.text + entry.nameSize + 1, entry.size - entry.nameSize - 1);
}

struct Reading {
    HANDLE file;
    DWORD error;
};

long ReadChunk(void* context, char* to, std::size_t count)
{
    auto& reading = *static_cast<Reading*>(context);
    DWORD got = 0;
    // The cap keeps the count within a DWORD and the returned size within a long, which has 32
    // bits on Windows.
    const DWORD want = count < 65536 ? DWORD(count) : 65536;
    if (!ReadFile(reading.file, to, want, &got, nullptr)) {
        reading.error = GetLastError();
        // The end of a pipe is the end of the profile.
        return reading.error == ERROR_BROKEN_PIPE || reading.error == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return long(got);
}

}  // namespace

bool ReadProfile(const std::wstring& path, Environment& into)
{
    // With backup semantics a directory can be opened too, so its failure shows up at the read
    // instead of here.
    Reading reading{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                    0};
    if (reading.file == INVALID_HANDLE_VALUE) {
        Fail(0, path, std::string(CannotReadText) + ": " + ErrorText(GetLastError()));
        return false;
    }
    std::vector<char> bytes(profile::LoadCapacity);
    const profile::Loaded loaded = profile::Load(ReadChunk, &reading, bytes.data());
    CloseHandle(reading.file);
    if (loaded.failed) {
        // Uses the code ReadChunk saved, since CloseHandle has run in between and may have changed
        // GetLastError.
        Fail(0, path, std::string(CannotReadText) + ": " + ErrorText(reading.error));
        return false;
    }
    const profile::Outcome outcome = profile::Parse(bytes.data(), loaded.size, Collect, &into);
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
    // The block is a run of terminated strings closed by an empty one; adding the length plus one
    // steps to the next string.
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
    // A single A=1 becomes five characters: A, =, 1 and two terminators.
    for (const auto& [name, value] : environment) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(L'=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    // An empty environment still needs two terminators, one for an empty string and one for the
    // block.
    if (block.size() == 1)
        block.push_back(L'\0');
    return block;
}

}  // namespace launch
