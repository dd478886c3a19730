// Win32 backend: start-up, the message loop, message boxes.
//
// Implemented here: the forms' windows, their anchored layout and their scroll
// bars (range, scrolling, reset), the application's and a window's message box
// with the owner rule and the windows it disables, the login dialog and its
// layout, the exception display's last net in every window procedure, and the
// failures of window creation reported with the system's reason.
// Left to the system: drawing, keyboard navigation between controls (the
// dialog manager), the edits' text and caret, the window scroll bars
// themselves, the message box itself, the frames and their sizing, and
// per-monitor scaling (the process is DPI-aware and scales forms from the
// screen's PPI).
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/win32/access.h"
#include "shell/win32/convert.h"
#include "shell/win32/form_window.h"
#include "shell/win32/frame.h"
#include "shell/win32/message_box.h"
#include "shell/win32/modal.h"

#include <memory>
#include <string>

namespace shell {
namespace {

class NativeFormPeer : public FormPeer {
public:
    explicit NativeFormPeer(std::unique_ptr<win32::FormWindow> window) : window_(std::move(window)) { }
    WindowHandle Handle() const override { return win32::HandleOf(window_->Window()); }

private:
    std::unique_ptr<win32::FormWindow> window_;
};

}  // namespace

namespace backend {

void InitializeToolkit(int&, char**)
{
    // Layout is in device pixels; the forms scale themselves where asked to.
    // The window classes and common controls are set up with the first form,
    // where a failure reaches the exception display.
    SetProcessDPIAware();
}

void ShutdownToolkit() { }

std::unique_ptr<FormPeer> CreateFormPeer(Form& form, const FormSpec& spec,
                                         std::vector<std::unique_ptr<TControl>>& controls)
{
    return std::make_unique<NativeFormPeer>(
        std::make_unique<win32::FormWindow>(form, spec, controls, Application && Application->MainFormOnTaskBar));
}

void ShowMainForm(Form& mainForm)
{
    HWND window = win32::WindowOf(mainForm);
    win32::PlaceCentred(window, core::Placement::MainForm);

    // The show state the process was started with, as Explorer or a shortcut asks.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    int show = SW_SHOWNORMAL;
    if (startup.dwFlags & STARTF_USESHOWWINDOW) {
        if (startup.wShowWindow == SW_SHOWMAXIMIZED)
            show = SW_SHOWMAXIMIZED;
        else if (startup.wShowWindow == SW_SHOWMINNOACTIVE)
            show = SW_SHOWMINNOACTIVE;
    }
    ShowWindow(window, show);
    UpdateWindow(window);
    if (show != SW_SHOWMINNOACTIVE)
        SetForegroundWindow(window);
}

void RunMainForm(Form& mainForm)
{
    ShowMainForm(mainForm);
    HWND main = win32::WindowOf(mainForm);
    MSG message;
    while (IsWindow(main) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, the arrow keys and mnemonics move between a form's controls.
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (root && win32::FormWindow::IsFormWindow(root) && IsDialogMessageW(root, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int ApplicationMessageBox(const String& text, const String& caption, unsigned flags, Form* mainForm)
{
    return win32::ShowMessageBox(win32::ApplicationModalOwner(mainForm), text, caption, flags,
                                 Disable::AllOtherWindows);
}

int WindowMessageBox(WindowHandle owner, const String& text, const String& caption, unsigned flags)
{
    return win32::ShowMessageBox(win32::WindowOf(owner), text, caption, flags, Disable::OwnerOnly);
}

void CancelMouseCapture() { ReleaseCapture(); }

String ExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return win32::FromWide(path.data(), length);
        path.resize(path.size() * 2);
    }
}

}  // namespace backend
}  // namespace shell
