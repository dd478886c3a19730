// The frame the system draws (Win32), and placement by it.
#include "shell/win32/frame.h"

namespace shell::win32 {

// Turns a client size into an outer window size, and moves a window to the centred origin that
// core works out from the primary monitor's areas. PlaceCentred measures the window as it stands,
// so size it first.
SIZE OuterSize(DWORD style, DWORD exStyle, int clientWidth, int clientHeight)
{
    RECT outer{0, 0, clientWidth, clientHeight};
    // The rectangle grows outward and its left and top can turn negative, hence the subtractions
    // below; FALSE counts no menu bar.
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

void PlaceCentred(HWND window, core::Placement placement)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    auto rect = [](const RECT& r) { return core::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
    const core::ScreenAreas areas{rect(info.rcMonitor),
                                  rect(info.rcWork),
                                  {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)}};
    RECT outer{};
    GetWindowRect(window, &outer);
    const core::Point origin =
        core::CentredOrigin(placement, areas, outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(window, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace shell::win32
