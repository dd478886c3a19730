// The system's reason for a failed call, and the exception that carries it to
// the application's display.
#pragma once

#include "shell/win32/access.h"

#include <string_view>

namespace shell::win32 {

// The system's text for an error code, without its line break.
String SystemMessage(DWORD code);

// Throws the exception the application's display shows: what failed, then
// the system's reason for GetLastError's code.
[[noreturn]] void ThrowLastError(std::u16string_view what);

}  // namespace shell::win32
