// The message box of the Win32 backend: the system's MessageBoxW.
#pragma once

#include "shell/win32/modal.h"

namespace shell::win32 {

int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags, backend::Disable what);

}  // namespace shell::win32
