// Private to the Win32 backend: the window plumbing its files share.
// <windows.h> stays here and never reaches a header that the programs see.
#pragma once

#include "shell/backend.h"
#include "shell/core.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

namespace shell::win32 {

inline HWND HwndOf(WindowHandle handle)
{
    return reinterpret_cast<HWND>(handle);
}

inline WindowHandle HandleOf(HWND window)
{
    return reinterpret_cast<WindowHandle>(window);
}

inline const wchar_t* Wide(const String& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline String FromWide(const wchar_t* text, std::size_t length)
{
    return String(reinterpret_cast<const char16_t*>(text), length);
}

String WindowText(HWND window);

HINSTANCE Instance();
HICON ApplicationIcon(int size);

// Every window procedure of the backend runs its body through this: an
// exception goes to the application's exception display, never through
// the system's frames.
template <class Body>
LRESULT Guarded(Body&& body, LRESULT failed = 0) noexcept
{
    try {
        return body();
    } catch (...) {
        try {
            if (Application)
                Application->HandleException();
        } catch (...) {
            // Showing the failure failed too; the message loop goes on.
        }
        return failed;
    }
}

// The most recently activated window of the program, kept by each window's
// procedure on WM_ACTIVATE.
void NoteActivated(HWND window);

// The owner rule of the application's modal windows: the active window, else
// the most recently active one still shown, else the main form.
HWND ApplicationModalOwner(Form* mainForm);

// Disables every visible, enabled top-level window of the program except the
// one given, for its life; re-enables them and activates the owner afterwards.
class ModalScope {
public:
    explicit ModalScope(HWND owner);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    HWND owner_;
    std::vector<HWND> disabled_;
};

// Places a top-level window by the placement rule, by its outer size, on the
// primary monitor.
void PlaceCentred(HWND window, core::Placement placement);

}  // namespace shell::win32
