// The Win32 window behind a shell window handle, for the backend and its tests.
// <windows.h> is included here and never reaches a header the programs see.
#pragma once

#include "shell/shell.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace shell::win32 {

inline HWND WindowOf(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

inline WindowHandle HandleOf(HWND window) { return reinterpret_cast<WindowHandle>(window); }

inline HWND WindowOf(const Form& form) { return WindowOf(form.Handle()); }

}  // namespace shell::win32
