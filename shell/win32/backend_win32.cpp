// Win32 backend: start-up, the message loop, message boxes and the modal
// conventions they share.
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/win32/form_window.h"
#include "shell/win32/win32.h"

#include <commctrl.h>

namespace shell {
namespace win32 {
namespace {

HWND lastActive = nullptr;

bool IsOwnTopLevel(HWND window)
{
    return window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
           GetAncestor(window, GA_ROOT) == window;
}

}  // namespace

String WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    return FromWide(text.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

HICON ApplicationIcon(int size)
{
    return static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, size, size, LR_SHARED));
}

void NoteActivated(HWND window)
{
    lastActive = window;
}

HWND ApplicationModalOwner(Form* mainForm)
{
    if (HWND active = GetActiveWindow(); IsOwnTopLevel(active))
        return active;
    if (IsWindow(lastActive) && IsWindowVisible(lastActive) && IsOwnTopLevel(lastActive))
        return lastActive;
    return mainForm ? HwndOf(mainForm->Handle()) : nullptr;
}

ModalScope::ModalScope(HWND owner) : owner_(owner)
{
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM self) -> BOOL {
            auto* scope = reinterpret_cast<ModalScope*>(self);
            if (window != scope->owner_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
                EnableWindow(window, FALSE);
                scope->disabled_.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(this));
}

ModalScope::~ModalScope()
{
    for (HWND window : disabled_)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    if (owner_ && IsWindow(owner_)) {
        SetActiveWindow(owner_);
        SetForegroundWindow(owner_);
    }
}

void PlaceCentred(HWND window, core::Placement placement)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    auto rect = [](const RECT& r) { return core::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
    const core::ScreenAreas areas{rect(info.rcMonitor), rect(info.rcWork),
                                  {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)}};
    RECT outer{};
    GetWindowRect(window, &outer);
    const core::Point origin =
        core::CentredOrigin(placement, areas, outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(window, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace win32

namespace backend {

using namespace win32;

void InitializeToolkit(int&, char**)
{
    // Layout is in device pixels; the forms scale themselves where asked to.
    SetProcessDPIAware();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass();
}

void ShutdownToolkit() {}

std::unique_ptr<FormPeer> CreateFormPeer(Form& form, const FormSpec& spec,
                                         std::vector<std::unique_ptr<TControl>>& controls)
{
    return std::make_unique<FormWindow>(form, spec, controls, Application && Application->MainFormOnTaskBar);
}

void ShowMainForm(Form& mainForm)
{
    HWND window = HwndOf(mainForm.Handle());
    PlaceCentred(window, core::Placement::MainForm);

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
    HWND main = HwndOf(mainForm.Handle());
    MSG message;
    while (IsWindow(main) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, the arrow keys and mnemonics move between a form's controls.
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (root && IsFormWindow(root) && IsDialogMessageW(root, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int ApplicationMessageBox(const String& text, const String& caption, unsigned flags, Form* mainForm)
{
    HWND owner = ApplicationModalOwner(mainForm);
    ModalScope scope(owner);
    return ::MessageBoxW(owner, Wide(text), Wide(caption), flags);
}

int WindowMessageBox(WindowHandle owner, const String& text, const String& caption, unsigned flags)
{
    return ::MessageBoxW(HwndOf(owner), Wide(text), Wide(caption), flags);
}

void CancelMouseCapture()
{
    ReleaseCapture();
}

String ExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return FromWide(path.data(), length);
        path.resize(path.size() * 2);
    }
}

}  // namespace backend
}  // namespace shell
