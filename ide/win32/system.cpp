// run.exe's runtime: conversions, messages and error texts.
#include "system.h"

#include <cwchar>

namespace launch {

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const char* bytes, std::size_t size)
{
    if (size == 0)
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), nullptr, 0);
    std::wstring out(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, int(size), out.data(), length);
    return out;
}

// One line in one encoding: to a console as the console shows text (its code
// page may be any), elsewhere in UTF-8 as idelaunch-run writes it.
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

std::wstring ModuleFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

bool RunningOnWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace launch
