// The base window (Win32): handle-to-object mapping, dispatch, checked creation.
#include "shell/win32/base_window.h"

#include "shell/win32/last_error.h"
#include "shell/win32/window_class.h"

namespace shell::win32 {

BaseWindow::~BaseWindow() { Destroy(); }

void BaseWindow::Destroy()
{
    if (window_) {
        HWND window = window_;
        // Clearing the slot first keeps the messages sent during DestroyWindow away from
        // HandleMessage, whose derived object may already be gone. A FormWindow destroyed this way
        // therefore does not run its OnDestroy.
        SetWindowLongPtrW(window, dialog_ ? DWLP_USER : GWLP_USERDATA, 0);
        // Null before the call, so a second Destroy, from the base destructor, finds nothing to
        // do.
        window_ = nullptr;
        DestroyWindow(window);
    }
}

void BaseWindow::Create(DWORD exStyle, const wchar_t* windowClass, const wchar_t* caption, DWORD style, SIZE size,
                        HWND owner)
{
    // The procedure sets window_ from WM_NCCREATE on.
    if (!CreateWindowExW(exStyle, windowClass, caption, style, CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, owner,
                         nullptr, Instance(), this))
        ThrowLastError(u"The window could not be created");
}

INT_PTR BaseWindow::RunDialog(const DLGTEMPLATE& dialogTemplate, HWND owner)
{
    // Makes Destroy clear DWLP_USER, where DialogProcedure keeps the object, rather than
    // GWLP_USERDATA.
    dialog_ = true;
    // A code left by an earlier call would otherwise be reported as the reason.
    SetLastError(0);
    const INT_PTR result = DialogBoxIndirectParamW(Instance(), &dialogTemplate, owner, &BaseWindow::DialogProcedure,
                                                   reinterpret_cast<LPARAM>(this));
    if (result == -1)
        ThrowLastError(u"The dialog could not be shown");
    return result;
}

std::optional<LRESULT> BaseWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    try {
        return HandleMessage(message, wParam, lParam);
    } catch (...) {
        try {
            if (Application)
                Application->HandleException();
        } catch (...) {
            // Showing the failure failed too; the message loop goes on.
        }
        // For a window, zero ends the message without the default handling; a dialog procedure
        // returns it as FALSE, which lets the default go on.
        return LRESULT{0};
    }
}

LRESULT CALLBACK BaseWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<BaseWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE, or after the slot was cleared, have no object to go to.
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    const std::optional<LRESULT> result = self->Dispatch(message, wParam, lParam);
    // Done after Dispatch, so the handler of this last message can still use Window().
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
    }
    return result ? *result : DefWindowProcW(window, message, wParam, lParam);
}

INT_PTR CALLBACK BaseWindow::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<BaseWindow*>(lParam);
        self->window_ = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    // A dialog gets messages such as WM_SETFONT before WM_INITDIALOG has supplied the object.
    if (!self)
        return FALSE;
    const std::optional<LRESULT> result = self->Dispatch(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->window_ = nullptr;
    }
    return result ? static_cast<INT_PTR>(*result) : FALSE;
}

}  // namespace shell::win32
