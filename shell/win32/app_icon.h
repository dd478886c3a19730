// The application icon: the MAINICON resource, in the sizes a window shows.
#pragma once

#include "shell/win32/access.h"

namespace shell::win32 {

// The icon at that size, shared: never destroyed.
HICON ApplicationIcon(int size);

// Gives a top-level window the icon in the system's large and small sizes, so
// the caption, Alt+Tab and the taskbar all show it.
void SetWindowIcon(HWND window);

}  // namespace shell::win32
