// The frame the system draws around a window, known from its styles, so a
// window is sized by its client area and placed once by its outer size.
#pragma once

#include "shell/core.h"
#include "shell/win32/access.h"

namespace shell::win32 {

// The outer size of a window with these styles around that client area.
SIZE OuterSize(DWORD style, DWORD exStyle, int clientWidth, int clientHeight);

// Places a top-level window by the placement rule, by its outer size, on the
// primary monitor.
void PlaceCentred(HWND window, core::Placement placement);

}  // namespace shell::win32
