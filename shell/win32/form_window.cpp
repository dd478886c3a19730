// A form description realised as a Win32 window with BUTTON and EDIT children.
#include "shell/win32/form_window.h"

#include "shell/core.h"
#include "shell/win32/app_icon.h"
#include "shell/win32/common_controls.h"
#include "shell/win32/convert.h"
#include "shell/win32/frame.h"
#include "shell/win32/last_error.h"
#include "shell/win32/modal.h"
#include "shell/win32/window_class.h"

#include <algorithm>

namespace shell::win32 {
namespace {

// Builds a form's window, fonts and child controls from its FormSpec, then keeps them laid out,
// scrolled and focused as messages arrive. The constructor scales the design sizes, creates the
// window and adds the controls in tab order, recording each in placed_. Resizing first settles the
// scroll bars and then places the controls from their recorded bounds less the scroll offset in
// scrolled_. Clicks go from WM_COMMAND through placed_ to the bound handler, and focus_ remembers
// which control gets the focus back on activation.
constexpr wchar_t FormClass[] = L"TForm1";
constexpr wchar_t ApplicationClass[] = L"TApplication";
// Above IDOK and IDCANCEL, which the dialog manager sends for Enter and Escape.
constexpr int FirstControlId = 100;

// While not null, the constructor creates its window from this class instead of FormClass. Only
// the pointer is kept, so the text must outlive its use.
const wchar_t* formClassForTesting = nullptr;

void RegisterFormClass()
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    // This procedure expects the BaseWindow as the creation parameter, so windows of this class
    // must be made through Create.
    cls.lpfnWndProc = &BaseWindow::WindowProcedure;
    cls.hInstance = Instance();
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class may name a system colour in place of a brush, as the colour's index plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = FormClass;
    cls.hIcon = ApplicationIcon(GetSystemMetrics(SM_CXICON));
    cls.hIconSm = ApplicationIcon(GetSystemMetrics(SM_CXSMICON));
    RegisterWindowClass(cls);
}

// The hidden owner of a main form that does not own its taskbar button.
HWND ApplicationWindow()
{
    static HWND window = nullptr;
    // Made on first use and then shared by the forms that need it. After a failure the handle is
    // still null, so the next form tries again.
    if (!window) {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = Instance();
        cls.lpszClassName = ApplicationClass;
        cls.hIcon = ApplicationIcon(32);
        RegisterWindowClass(cls);
        window = CreateWindowExW(0, ApplicationClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Instance(), nullptr);
        if (!window)
            ThrowLastError(u"The application window could not be created");
    }
    return window;
}

double ScreenPixelsPerInch()
{
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return ppi;
}

// Device pixels per design pixel for a form on the screen.
double ScaleFor(const FormSpec& spec)
{
    return core::FormScale(spec.scaled, ScreenPixelsPerInch(), spec.designPixelsPerInch);
}

DWORD StyleFor(const FormSpec& spec)
{
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (spec.borderIcons & biSystemMenu)
        style |= WS_SYSMENU;
    if (spec.borderIcons & biMinimize)
        style |= WS_MINIMIZEBOX;
    // A dialog gets no maximize box even when biMaximize is set, because its size is fixed.
    if ((spec.borderIcons & biMaximize) && spec.borderStyle == BorderStyle::Sizeable)
        style |= WS_MAXIMIZEBOX;
    if (spec.borderStyle == BorderStyle::Sizeable)
        style |= WS_THICKFRAME;
    return style;
}

DWORD ExStyleFor(const FormSpec& spec, bool ownTaskbarButton)
{
    // Lets the dialog manager look among the window's children when Tab moves the focus.
    DWORD exStyle = WS_EX_CONTROLPARENT;
    if (ownTaskbarButton)
        exStyle |= WS_EX_APPWINDOW;
    if (spec.borderStyle == BorderStyle::Dialog)
        exStyle |= WS_EX_DLGMODALFRAME;
    return exStyle;
}

class NativeControlPeer : public ControlPeer {
public:
    explicit NativeControlPeer(HWND window) : window_(window) { }
    String Text() const override { return WindowText(window_); }
    void SetText(const String& text) override { SetWindowTextW(window_, ToWide(text)); }

private:
    // Not owned: the child window is destroyed along with the form's window.
    HWND window_;
};

}  // namespace

void UseFormClassForTesting(const wchar_t* windowClass) { formClassForTesting = windowClass; }

bool FormWindow::IsFormWindow(HWND window)
{
    // Room for 15 characters and the terminator. A longer class name is cut to 15 and so cannot
    // equal the six of FormClass; a failed call leaves the name empty, which does not match
    // either.
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return lstrcmpW(name, FormClass) == 0;
}

FormWindow::FormWindow(Form& form, const FormSpec& spec, std::vector<std::unique_ptr<TControl>>& controls,
                       bool ownTaskbarButton)
    : form_(form)
{
    InitializeCommonControls();
    // Once per form: a registration that failed is tried again by the next form.
    RegisterFormClass();

    const DWORD style = StyleFor(spec);
    const DWORD exStyle = ExStyleFor(spec, ownTaskbarButton);
    const double scale = ScaleFor(spec);
    designWidth_ = core::ScaleLength(spec.clientWidth, scale);
    designHeight_ = core::ScaleLength(spec.clientHeight, scale);
    scrollBars_ = {spec.horizontalScrollBar, spec.verticalScrollBar};
    extent_ = core::ControlsExtent(spec.controls, scale);
    lineStep_ = core::ScaleLength(8, scale);
    Create(exStyle, formClassForTesting ? formClassForTesting : FormClass, ToWide(spec.caption), style,
           OuterSize(style, exStyle, designWidth_, designHeight_), ownTaskbarButton ? nullptr : ApplicationWindow());
    SetWindowIcon(Window());

    HFONT formFont = FontFor(spec.font, scale);
    SendMessageW(Window(), WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
    // Created in tab order: the dialog manager walks the z-order.
    int id = FirstControlId;
    for (std::size_t index : core::TabOrder(spec.controls))
        AddControl(spec.controls[index], id++, scale, formFont, controls);
}

FormWindow::~FormWindow() { Destroy(); }

HFONT FormWindow::FontFor(const FontSpec& spec, double scale)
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
    HFONT handle = CreateFontIndirectW(&font);
    if (!handle)
        ThrowLastError(u"The font could not be created");
    fonts_.emplace_back(handle);
    return handle;
}

void FormWindow::AddControl(const ControlSpec& control, int id, double scale, HFONT formFont,
                            std::vector<std::unique_ptr<TControl>>& controls)
{
    const Bounds bounds = core::ScaleBounds(control.bounds, scale);
    const bool edit = control.kind == ControlKind::Edit;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                        (edit ? DWORD(ES_AUTOHSCROLL | ES_LEFT) : DWORD(BS_PUSHBUTTON | BS_NOTIFY));
    HWND child = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, edit ? L"EDIT" : L"BUTTON", ToWide(control.caption),
                                 style, bounds.left, bounds.top, bounds.width, bounds.height, Window(),
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    if (!child)
        ThrowLastError(u"The control " + runtime::FromUtf8(control.name) + u" could not be created");
    HFONT font = control.font ? FontFor(*control.font, scale) : formFont;
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    placed_.push_back({child, bounds, control.anchors, control.onClick, control.name});
    if (!focus_)
        focus_ = child;
    controls.push_back(MakeControl(control.kind, control.name, std::make_unique<NativeControlPeer>(child)));
}

std::optional<LRESULT> FormWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return 0;
    case WM_SIZE:
        OnSize(wParam);
        return 0;
    case WM_HSCROLL:
        OnScroll(SB_HORZ, wParam, lParam);
        return 0;
    case WM_VSCROLL:
        OnScroll(SB_VERT, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        OnActivate(wParam);
        return 0;
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return std::nullopt;
    }
}

void FormWindow::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Return reaches a form as the dialog manager's IDOK (a form has no
    // default button): it presses the focused button, as Space does.
    if (LOWORD(wParam) == IDOK && !lParam) {
        HWND focus = GetFocus();
        for (const Placed& control : placed_) {
            if (control.window == focus &&
                (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                SendMessageW(focus, BM_CLICK, 0, 0);
            }
        }
        return;
    }
    const int index = LOWORD(wParam) - FirstControlId;
    if (!lParam || index < 0 || index >= static_cast<int>(placed_.size()))
        return;
    const Placed& control = placed_[index];
    switch (HIWORD(wParam)) {
    case BN_CLICKED:
        if (control.onClick)
            if (TControl* sender = form_.FindControl(control.name))
                Application->Dispatch(control.onClick, form_, *sender);
        break;
    // The buttons notify their focus through BS_NOTIFY.
    case BN_SETFOCUS:
    case EN_SETFOCUS:
        ScrollIntoView(control);
        break;
    default:
        break;
    }
}

void FormWindow::OnSize(WPARAM wParam)
{
    // Showing or hiding a bar resizes the client area again: the outer call lays out.
    if (wParam == SIZE_MINIMIZED || placed_.empty() || updatingBars_)
        return;
    if (scrollBars_.horizontal || scrollBars_.vertical) {
        updatingBars_ = true;
        UpdateScrollBars();
        updatingBars_ = false;
    }
    LayOutControls();
}

void FormWindow::UpdateScrollBars()
{
    const LONG_PTR style = GetWindowLongPtrW(Window(), GWL_STYLE);
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    const int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    RECT client{};
    GetClientRect(Window(), &client);
    // The client area as it would be with neither bar.
    const int width = client.right + ((style & WS_VSCROLL) ? barWidth : 0);
    // Adding back a visible bar makes the decision independent of what is shown now: a client
    // height of 283 under a 17-pixel bar counts as 300.
    const int height = client.bottom + ((style & WS_HSCROLL) ? barHeight : 0);
    const core::FormScroll scroll = core::FormScrollBars(scrollBars_, extent_, width, height, barWidth, barHeight);
    // Growing the window can shrink the scroll range. An offset of 80 with a new maximum of 50
    // becomes 50, so the controls move back with the range.
    scrolled_.x = std::min<LONG>(scrolled_.x, scroll.horizontalMax);
    scrolled_.y = std::min<LONG>(scrolled_.y, scroll.verticalMax);
    auto apply = [&](int bar, DWORD styleBit, bool shown, int maximum, int page, int position) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        if (shown) {
            // The system's last reachable position is nMax - nPage + 1. For a maximum of 50 and a
            // page of 200, nMax is 249, and 249 - 200 + 1 gives 50 again.
            info.nMax = maximum + page - 1;
            info.nPage = static_cast<UINT>(page);
            info.nPos = position;
        }
        // An empty range hides the bar; one longer than the page shows it.
        SetScrollInfo(Window(), bar, &info, TRUE);
        // SetScrollInfo normally changes the bar's visibility itself; this call is for when the
        // style bit still disagrees.
        if (((GetWindowLongPtrW(Window(), GWL_STYLE) & styleBit) != 0) != shown)
            ShowScrollBar(Window(), bar, shown);
    };
    apply(SB_HORZ, WS_HSCROLL, scroll.horizontal, scroll.horizontalMax, scroll.viewWidth, scrolled_.x);
    apply(SB_VERT, WS_VSCROLL, scroll.vertical, scroll.verticalMax, scroll.viewHeight, scrolled_.y);
}

void FormWindow::LayOutControls()
{
    RECT client{};
    GetClientRect(Window(), &client);
    HDWP positions = BeginDeferWindowPos(static_cast<int>(placed_.size()));
    for (const Placed& p : placed_) {
        const Bounds b =
            core::AnchoredBounds(p.bounds, designWidth_, designHeight_, client.right, client.bottom, p.anchors);
        if (positions)
            positions = DeferWindowPos(positions, p.window, nullptr, b.left - scrolled_.x, b.top - scrolled_.y, b.width,
                                       b.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (positions)
        EndDeferWindowPos(positions);
}

void FormWindow::OnScroll(int bar, WPARAM wParam, LPARAM lParam)
{
    // A scroll-bar control's messages carry its handle; the form's own bars none.
    if (lParam)
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(Window(), bar, &info))
        return;
    int position = info.nPos;
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        position -= lineStep_;
        break;
    case SB_LINEDOWN:
        position += lineStep_;
        break;
    case SB_PAGEUP:
        position -= static_cast<int>(info.nPage);
        break;
    case SB_PAGEDOWN:
        position += static_cast<int>(info.nPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        position = info.nTrackPos;
        break;
    case SB_TOP:
        position = 0;
        break;
    case SB_BOTTOM:
        position = info.nMax;
        break;
    default:
        return;
    }
    const int last = std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
    ScrollTo(bar, std::clamp(position, 0, last));
}

void FormWindow::ScrollTo(int bar, int position)
{
    LONG& current = bar == SB_HORZ ? scrolled_.x : scrolled_.y;
    if (position == current)
        return;
    const int delta = static_cast<int>(current) - position;
    current = position;
    SetScrollPos(Window(), bar, position, TRUE);
    ScrollWindowEx(Window(), bar == SB_HORZ ? delta : 0, bar == SB_VERT ? delta : 0, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

// A control the focus moves to is scrolled into view, as the keyboard reaches it.
void FormWindow::ScrollIntoView(const Placed& control)
{
    const LONG_PTR style = GetWindowLongPtrW(Window(), GWL_STYLE);
    // With neither bar shown there is nothing to scroll.
    if (!(style & (WS_HSCROLL | WS_VSCROLL)))
        return;
    RECT client{};
    GetClientRect(Window(), &client);
    // These bounds leave out the scroll offset, which is passed to core::ScrollIntoView separately
    // below.
    const Bounds b =
        core::AnchoredBounds(control.bounds, designWidth_, designHeight_, client.right, client.bottom, control.anchors);
    auto last = [this](int bar) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        GetScrollInfo(Window(), bar, &info);
        return std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
    };
    // Each direction is handled only while its bar is visible.
    if (style & WS_HSCROLL)
        ScrollTo(SB_HORZ, core::ScrollIntoView(scrolled_.x, last(SB_HORZ), client.right, b.left, b.width));
    if (style & WS_VSCROLL)
        ScrollTo(SB_VERT, core::ScrollIntoView(scrolled_.y, last(SB_VERT), client.bottom, b.top, b.height));
}

void FormWindow::OnActivate(WPARAM wParam)
{
    if (LOWORD(wParam) == WA_INACTIVE) {
        // Given back when the form is active again, as a dialog does.
        HWND focused = GetFocus();
        // A focus outside this form is not recorded, so focus_ keeps the last control known to be
        // its own.
        if (focused && IsChild(Window(), focused))
            focus_ = focused;
        return;
    }
    NoteActivated(Window());
    // A non-zero high word means that the window is minimized, so the focus is left alone until it
    // is activated unminimized. IsWindow guards against a control destroyed in the meantime.
    if (focus_ && IsWindow(focus_) && !HIWORD(wParam))
        SetFocus(focus_);
}

void FormWindow::OnSetFocus()
{
    // When the form itself receives the focus, it passes it on to the remembered control, so that
    // typing reaches that control.
    if (focus_ && IsWindow(focus_))
        SetFocus(focus_);
}

void FormWindow::OnClose() { DestroyWindow(Window()); }

void FormWindow::OnDestroy()
{
    // Only the main form's end stops the message loop; another form can close while the program
    // runs on.
    if (Application && Application->MainForm() == &form_)
        PostQuitMessage(0);
}

}  // namespace shell::win32
