#include "shell/win32/form_window.h"

#include "shell/core.h"

#include <algorithm>
#include <stdexcept>

namespace shell::win32 {
namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
constexpr wchar_t kApplicationClass[] = L"TApplication";
// Above IDOK and IDCANCEL, which the dialog manager sends for Enter and Escape.
constexpr int kFirstControlId = 100;

// The hidden owner of a main form that does not own its taskbar button.
HWND ApplicationWindow()
{
    static HWND window = [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = Instance();
        cls.lpszClassName = kApplicationClass;
        cls.hIcon = ApplicationIcon(32);
        RegisterClassExW(&cls);
        return CreateWindowExW(0, kApplicationClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
    }();
    return window;
}

double ScreenPixelsPerInch()
{
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return ppi;
}

}  // namespace

HFONT CreateFormFont(const FontSpec& spec, double scale)
{
    LOGFONTW font{};
    // A negative height asks for the character height rather than the cell.
    font.lfHeight = core::ScaleLength(spec.height, scale);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = static_cast<BYTE>(spec.charset);
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::size_t length = std::min(spec.name.size(), std::size_t{LF_FACESIZE - 1});
    std::copy_n(spec.name.begin(), length, font.lfFaceName);
    return CreateFontIndirectW(&font);
}

void RegisterFormClass()
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    cls.lpfnWndProc = &FormWindow::Procedure;
    cls.hInstance = Instance();
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kFormClass;
    cls.hIcon = ApplicationIcon(GetSystemMetrics(SM_CXICON));
    cls.hIconSm = ApplicationIcon(GetSystemMetrics(SM_CXSMICON));
    RegisterClassExW(&cls);
}

bool IsFormWindow(HWND window)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return lstrcmpW(name, kFormClass) == 0;
}

FormWindow::FormWindow(Form& form, const FormSpec& spec, std::vector<std::unique_ptr<TControl>>& controls,
                       bool ownTaskbarButton)
    : form_(form)
{
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (spec.borderIcons & biSystemMenu)
        style |= WS_SYSMENU;
    if (spec.borderIcons & biMinimize)
        style |= WS_MINIMIZEBOX;
    if (spec.borderIcons & biMaximize)
        style |= WS_MAXIMIZEBOX;
    style |= spec.borderStyle == BorderStyle::Sizeable ? WS_THICKFRAME : DS_MODALFRAME;
    const DWORD exStyle = ownTaskbarButton ? WS_EX_APPWINDOW | WS_EX_CONTROLPARENT : WS_EX_CONTROLPARENT;

    const double scale = core::FormScale(spec.scaled, ScreenPixelsPerInch(), spec.designPixelsPerInch);
    designWidth_ = core::ScaleLength(spec.clientWidth, scale);
    designHeight_ = core::ScaleLength(spec.clientHeight, scale);
    RECT outer{0, 0, designWidth_, designHeight_};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);

    window_ = CreateWindowExW(exStyle, kFormClass, Wide(spec.caption), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              outer.right - outer.left, outer.bottom - outer.top,
                              ownTaskbarButton ? nullptr : ApplicationWindow(), nullptr, Instance(), this);
    if (!window_)
        throw std::runtime_error("the form's window could not be created");

    // The application's icon on the window itself, so the caption, Alt+Tab and
    // the taskbar all show it.
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(ApplicationIcon(GetSystemMetrics(SM_CXICON))));
    SendMessageW(window_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(ApplicationIcon(GetSystemMetrics(SM_CXSMICON))));

    HFONT formFont = CreateFormFont(spec.font, scale);
    fonts_.push_back(formFont);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);

    class WindowPeer : public ControlPeer {
    public:
        explicit WindowPeer(HWND window) : window_(window) {}
        String Text() const override { return WindowText(window_); }
        void SetText(const String& text) override { SetWindowTextW(window_, Wide(text)); }

    private:
        HWND window_;
    };

    // Created in tab order: the dialog manager walks the z-order.
    int id = kFirstControlId;
    for (std::size_t index : core::TabOrder(spec.controls)) {
        const ControlSpec& control = spec.controls[index];
        const Bounds bounds{core::ScaleLength(control.bounds.left, scale), core::ScaleLength(control.bounds.top, scale),
                            core::ScaleLength(control.bounds.width, scale),
                            core::ScaleLength(control.bounds.height, scale)};
        const bool edit = control.kind == ControlKind::Edit;
        const DWORD childStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                                 (edit ? DWORD(ES_AUTOHSCROLL | ES_LEFT) : DWORD(BS_PUSHBUTTON));
        HWND child = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, edit ? L"EDIT" : L"BUTTON", Wide(control.caption),
                                     childStyle, bounds.left, bounds.top, bounds.width, bounds.height, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), Instance(), nullptr);
        if (!child)
            throw std::runtime_error("a control could not be created: " + control.name);
        HFONT font = formFont;
        if (control.font) {
            font = CreateFormFont(*control.font, scale);
            fonts_.push_back(font);
        }
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        placed_.push_back({child, bounds, control.anchors, control.onClick, control.name});
        if (!focus_)
            focus_ = child;
        controls.push_back(std::make_unique<TControl>(control.name, std::make_unique<WindowPeer>(child)));
    }
}

FormWindow::~FormWindow()
{
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    for (HFONT font : fonts_)
        DeleteObject(font);
}

void FormWindow::LayOut(int clientWidth, int clientHeight)
{
    if (placed_.empty())
        return;
    HDWP positions = BeginDeferWindowPos(static_cast<int>(placed_.size()));
    for (const Placed& p : placed_) {
        const Bounds b = core::AnchoredBounds(p.bounds, designWidth_, designHeight_, clientWidth, clientHeight, p.anchors);
        if (positions)
            positions = DeferWindowPos(positions, p.window, nullptr, b.left, b.top, b.width, b.height,
                                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (positions)
        EndDeferWindowPos(positions);
}

LRESULT CALLBACK FormWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return Guarded([&] { return self->HandleMessage(message, wParam, lParam); });
}

LRESULT FormWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam) {
            const int index = LOWORD(wParam) - kFirstControlId;
            if (index >= 0 && index < static_cast<int>(placed_.size()) && placed_[index].onClick) {
                const Placed& clicked = placed_[index];
                if (TControl* sender = form_.FindControl(clicked.name))
                    Application->Dispatch(clicked.onClick, form_, *sender);
            }
        }
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED)
            LayOut(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Given back when the form is active again, as a dialog does.
            HWND focused = GetFocus();
            if (focused && IsChild(window_, focused))
                focus_ = focused;
        } else {
            NoteActivated(window_);
            if (focus_ && IsWindow(focus_) && !HIWORD(wParam))
                SetFocus(focus_);
        }
        return 0;
    case WM_SETFOCUS:
        if (focus_ && IsWindow(focus_))
            SetFocus(focus_);
        return 0;
    case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        if (Application && Application->MainForm() == &form_)
            PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY: {
        HWND window = window_;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

}  // namespace shell::win32
