// The base of every window of the backend: a window handle mapped to its C++
// object, messages dispatched to it with exceptions kept out of the system's
// frames, and creation that reports the system's reason for a failure.
#pragma once

#include "shell/win32/access.h"

#include <optional>

namespace shell::win32 {

class BaseWindow {
public:
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;
    HWND Window() const { return window_; }

    // The window procedure of every class whose windows are made by Create.
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    BaseWindow() = default;
    virtual ~BaseWindow();

    // Destroys the window if it is still there; a derived window calls it
    // before its own members go.
    void Destroy();

    // Creates the window with this object behind it; throws when it cannot be created.
    void Create(DWORD exStyle, const wchar_t* windowClass, const wchar_t* caption, DWORD style, SIZE size, HWND owner);

    // Runs a modal dialog from an in-memory template with this object behind
    // it; returns what EndDialog was given, throws when it cannot be shown.
    INT_PTR RunDialog(const DLGTEMPLATE& dialogTemplate, HWND owner);

    // What the window does with a message; empty: the system's default. For a
    // dialog the value is the dialog procedure's result (TRUE: handled).
    virtual std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    std::optional<LRESULT> Dispatch(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    HWND window_ = nullptr;
    bool dialog_ = false;
};

}  // namespace shell::win32
