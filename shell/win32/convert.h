// UTF-16 text between the shell and Win32.
#pragma once

#include "shell/win32/access.h"

#include <string>

namespace shell::win32 {

inline const wchar_t* ToWide(const String& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

inline String FromWide(const wchar_t* text, std::size_t length)
{
    return String(reinterpret_cast<const char16_t*>(text), length);
}

inline String WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // The length asked for above may be too large, so the copied count decides.
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    return FromWide(text.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

}  // namespace shell::win32
