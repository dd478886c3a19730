// The Win32 backend in process: a program's form as it is built (class,
// colour, icon, fonts), the exception display's box, and the login dialog's
// rules driven from a second thread while the dialog runs its modal loop.
#include "harness.h"

#include "pathexpand/window.h"
#include "runtime/text.h"
#include "shell/shell.h"
#include "shell/win32/form_window.h"
#include "shell/win32/login_dialog.h"
#include "shell/win32/window_class.h"
#include "tests/forms/border_form.h"
#include "tests/forms/scroll_form.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using runtime::String;

namespace {

wintest::Harness h;
using wintest::WaitFor;

std::string Utf8(const std::wstring& text)
{
    return runtime::ToUtf8(runtime::StringView(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring Text(HWND window)
{
    wchar_t buffer[512] = {};
    const int length = GetWindowTextW(window, buffer, 512);
    return std::wstring(buffer, std::size_t(length > 0 ? length : 0));
}

HWND FindOwnDialog()
{
    HWND found = nullptr;
    WaitFor(
        [&] {
            found = nullptr;
            for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
                DWORD process = 0;
                GetWindowThreadProcessId(w, &process);
                wchar_t cls[16] = {};
                GetClassNameW(w, cls, 16);
                if (process == GetCurrentProcessId() && IsWindowVisible(w) && std::wstring(cls) == L"#32770")
                    found = w;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

LOGFONTW FontOf(HWND window)
{
    LOGFONTW font{};
    HFONT handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    GetObjectW(handle, sizeof font, &font);
    return font;
}

// The manifest's dependency takes effect: the common controls the process
// loaded are the version 6 side-by-side assembly, which draws with visual
// styles. (Wine's copy reports 5 from DllGetVersion; its path tells.)
void ManifestChecks()
{
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(controls, path, MAX_PATH);
    std::wstring lower(path);
    for (wchar_t& c : lower)
        c = towlower(c);
    h.Check(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0.") != std::wstring::npos,
            "manifest: the version 6 common controls are loaded", Utf8(path));
}

void FormChecks()
{
    shell::Application->CreateForm(Form1);
    HWND main = reinterpret_cast<HWND>(Form1->Handle());
    h.Check(GetClassLongPtrW(main, GCLP_HBRBACKGROUND) == COLOR_BTNFACE + 1, "form: button-face colour");
    h.Check(GetClassLongPtrW(main, GCLP_HICON) != 0 && GetClassLongPtrW(main, GCLP_HICONSM) != 0,
            "form: the class carries the application icon");
    h.Check(SendMessageW(main, WM_GETICON, ICON_BIG, 0) != 0, "form: the window carries the icon");
    HWND button = FindWindowExW(main, nullptr, L"Button", nullptr);
    HWND edit = FindWindowExW(main, nullptr, L"Edit", nullptr);
    const LOGFONTW buttonFont = FontOf(button);
    h.Check(std::wstring(buttonFont.lfFaceName) == L"Tahoma" && buttonFont.lfHeight == -11 &&
                buttonFont.lfCharSet == DEFAULT_CHARSET,
            "form: the form's font by name, height and character set", Utf8(buttonFont.lfFaceName));
    const LOGFONTW editFont = FontOf(edit);
    h.Check(std::wstring(editFont.lfFaceName) == L"ＭＳ ゴシック" && editFont.lfHeight == -13,
            "form: a control's own font", Utf8(editFont.lfFaceName) + " " + std::to_string(editFont.lfHeight));
    h.Check(Form1->Edit1 && Form1->Edit1->Text() == u"$(BDSLIB)\\$(Platform)\\debug",
            "form: the create handler ran with the field bound");
    Form1->Edit1->SetText(u"テキスト");
    h.Check(Text(edit) == L"テキスト", "form: control text goes to the native edit");
}

// The border style and the font's character set as the window gets them.
// The faces the forms name, as the prefix (or Windows) realizes them: with
// Japanese glyphs, and of the pitch Windows draws them in.
void FaceChecks()
{
    // With the character set each form asks for: pathexpand's edit names none.
    const struct {
        const wchar_t* name;
        BYTE charset;
        bool fixed;
    } rows[] = {{L"ＭＳ ゴシック", DEFAULT_CHARSET, true}, {L"ＭＳ Ｐゴシック", SHIFTJIS_CHARSET, false}};
    HDC screen = GetDC(nullptr);
    for (const auto& row : rows) {
        HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, row.charset, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, row.name);
        HGDIOBJ old = SelectObject(screen, font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(screen, LF_FACESIZE, face);
        SIZE narrow{}, wide{};
        GetTextExtentPoint32W(screen, L"i", 1, &narrow);
        GetTextExtentPoint32W(screen, L"W", 1, &wide);
        WORD glyph = 0xFFFF;
        GetGlyphIndicesW(screen, L"接", 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
        SelectObject(screen, old);
        DeleteObject(font);
        const std::string label = "face " + Utf8(row.name) + " (" + Utf8(face) + ")";
        h.Check(glyph != 0xFFFF, label + ": has Japanese glyphs");
        h.Check((narrow.cx == wide.cx) == row.fixed, label + (row.fixed ? ": fixed-width" : ": proportional"),
                "i " + std::to_string(narrow.cx) + ", W " + std::to_string(wide.cx));
    }
    ReleaseDC(nullptr, screen);
}

void FormSettingChecks()
{
    BorderForm<shell::BorderStyle::Dialog>* dialog = nullptr;
    BorderForm<shell::BorderStyle::Sizeable>* sizeable = nullptr;
    shell::Application->CreateForm(dialog);
    shell::Application->CreateForm(sizeable);
    if (!h.Check(dialog && sizeable, "form settings: both forms are created"))
        return;
    HWND fixed = reinterpret_cast<HWND>(dialog->Handle());
    HWND free = reinterpret_cast<HWND>(sizeable->Handle());
    const LONG_PTR fixedStyle = GetWindowLongPtrW(fixed, GWL_STYLE);
    const LONG_PTR freeStyle = GetWindowLongPtrW(free, GWL_STYLE);
    h.Check(!(fixedStyle & WS_THICKFRAME) && !(fixedStyle & WS_MAXIMIZEBOX) &&
                (GetWindowLongPtrW(fixed, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME),
            "form settings: a dialog border is not sizeable and has no maximize button");
    h.Check((freeStyle & WS_THICKFRAME) && (freeStyle & WS_MAXIMIZEBOX),
            "form settings: a sizeable border with the maximize button asked for");
    RECT client{};
    GetClientRect(fixed, &client);
    h.Check(client.right == 200 && client.bottom == 60, "form settings: the dialog border keeps the client size",
            std::to_string(client.right) + " x " + std::to_string(client.bottom));
    h.Check(FontOf(FindWindowExW(fixed, nullptr, L"Button", nullptr)).lfCharSet == SHIFTJIS_CHARSET,
            "form settings: the font's character set");
}

RECT BoundsInParent(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Resizes the window so that its client area, with no scroll bar, is width x height.
void SetClientSize(HWND window, int width, int height)
{
    const DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD(WS_HSCROLL | WS_VSCROLL);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, style, FALSE, DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A form shrunk below its button: the bars it allows appear with the range of
// the controls' reach, scrolling moves the button, growing back hides the bars
// and puts the button back; a form with its bars hidden never scrolls.
template <class F>
void ScrollChecks(const std::string& name, bool scrolls)
{
    F* form = nullptr;
    shell::Application->CreateForm(form);
    if (!h.Check(form != nullptr, name + ": the form is created"))
        return;
    HWND window = reinterpret_cast<HWND>(form->Handle());
    ShowWindow(window, SW_SHOWNOACTIVATE);
    HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
    const RECT atDesignSize = BoundsInParent(button);
    const LONG_PTR designStyle = GetWindowLongPtrW(window, GWL_STYLE);
    h.Check(!(designStyle & (WS_HSCROLL | WS_VSCROLL)), name + ": no scroll bar at the design size");

    SetClientSize(window, 160, 60);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    RECT client{};
    GetClientRect(window, &client);
    h.Check(bool(style & WS_HSCROLL) == scrolls && bool(style & WS_VSCROLL) == scrolls,
            name + (scrolls ? ": shrunk, both bars show" : ": shrunk, no bar shows"));
    if (scrolls) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE;
        GetScrollInfo(window, SB_HORZ, &info);
        h.Check(info.nMin == 0 && info.nMax + 1 == 225 && int(info.nPage) == client.right,
                name + ": the horizontal range is the controls' reach, the page the view",
                std::to_string(info.nMax) + " " + std::to_string(info.nPage));
        GetScrollInfo(window, SB_VERT, &info);
        h.Check(info.nMin == 0 && info.nMax + 1 == 120 && int(info.nPage) == client.bottom,
                name + ": the vertical range is the controls' reach, the page the view",
                std::to_string(info.nMax) + " " + std::to_string(info.nPage));
        SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
        SendMessageW(window, WM_HSCROLL, SB_PAGEDOWN, 0);
        const int x = GetScrollPos(window, SB_HORZ);
        const int y = GetScrollPos(window, SB_VERT);
        const RECT scrolled = BoundsInParent(button);
        RECT expected = atDesignSize;
        OffsetRect(&expected, -x, -y);
        // A page is the view, unless that would scroll past the button's right edge.
        h.Check(x == std::min<int>(client.right, 225 - client.right) && y == 8 && EqualRect(&scrolled, &expected),
                name + ": scrolling moves the button by the scroll position",
                std::to_string(x) + "," + std::to_string(y) + ": " + Describe(scrolled));
        SendMessageW(window, WM_HSCROLL, SB_BOTTOM, 0);
        h.Check(GetScrollPos(window, SB_HORZ) == 225 - client.right,
                name + ": scrolling stops where the button's right edge shows",
                std::to_string(GetScrollPos(window, SB_HORZ)));
    } else {
        SendMessageW(window, WM_VSCROLL, SB_LINEDOWN, 0);
        const RECT stayed = BoundsInParent(button);
        h.Check(EqualRect(&stayed, &atDesignSize) != FALSE, name + ": the button stays in its place", Describe(stayed));
    }

    SetClientSize(window, 240, 130);
    const RECT back = BoundsInParent(button);
    h.Check(!(GetWindowLongPtrW(window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) && EqualRect(&back, &atDesignSize),
            name + ": grown back, the bars go and the button is in its place", Describe(back));
    ShowWindow(window, SW_HIDE);
}

struct Seen {
    HWND dialog = nullptr;
    std::wstring userText;
    std::wstring passwordText;
    bool userEnabled = true;
    HWND focus = nullptr;
    HWND user = nullptr;
    HWND password = nullptr;
    RECT panel{};
    RECT name{};
    int naturalNameWidth = 0;
};

// Shows the dialog; a helper thread records what it shows, then acts on it.
bool RunLogin(const String& database, String& user, String& password, bool readOnly, Seen& seen,
              const std::function<void(Seen&)>& act)
{
    std::thread helper([&] {
        seen.dialog = FindOwnDialog();
        if (!seen.dialog)
            return;
        Sleep(100);
        seen.user = GetDlgItem(seen.dialog, 204);
        seen.password = GetDlgItem(seen.dialog, 206);
        seen.userText = Text(seen.user);
        seen.passwordText = Text(seen.password);
        seen.userEnabled = IsWindowEnabled(seen.user);
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(seen.dialog, nullptr), &info);
        seen.focus = info.hwndFocus;
        HWND panel = GetDlgItem(seen.dialog, 200);
        HWND name = GetDlgItem(seen.dialog, 202);
        GetWindowRect(panel, &seen.panel);
        GetWindowRect(name, &seen.name);
        HDC dc = GetDC(name);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(name, WM_GETFONT, 0, 0)));
        SIZE extent{};
        const std::wstring text = Text(name);
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(name, dc);
        seen.naturalNameWidth = extent.cx;
        act(seen);
    });
    const bool result = shell::LoginDialogEx(database, user, password, readOnly);
    helper.join();
    return result;
}

void Press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void LoginChecks()
{
    {
        String user;
        String password = u"passed in";
        Seen seen;
        const bool ok = RunLogin(u"接続テスト", user, password, false, seen, [](Seen& s) {
            SetWindowTextW(s.user, L"alice");
            SetWindowTextW(s.password, L"s3cret");
            Press(s.dialog, IDOK);
        });
        h.Check(seen.dialog != nullptr, "login: the dialog is shown");
        h.Check(seen.passwordText.empty(), "login: the password passed in is not shown");
        h.Check(seen.focus == seen.user, "login: empty user name takes the focus");
        h.Check(ok && user == u"alice" && password == u"s3cret", "login: OK gives true and the entered values");
    }
    {
        String user = u"bob";
        String password = u"old";
        Seen seen;
        const bool ok = RunLogin(u"接続テスト", user, password, false, seen, [](Seen& s) {
            SetWindowTextW(s.user, L"mallory");
            SetWindowTextW(s.password, L"other");
            Press(s.dialog, IDCANCEL);
        });
        h.Check(seen.userText == L"bob", "login: the user name passed in is shown", Utf8(seen.userText));
        h.Check(seen.focus == seen.password, "login: a given user name sends the focus to the password");
        h.Check(!ok && user == u"bob" && password == u"old", "login: Cancel gives false and the values unchanged");
    }
    {
        String user;
        String password = u"kept";
        Seen seen;
        const bool ok = RunLogin(u"接続テスト", user, password, true, seen,
                                 [](Seen& s) { PostMessageW(s.dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
        h.Check(!seen.userEnabled, "login: read-only user name is disabled");
        h.Check(seen.focus == seen.password, "login: read-only user name sends the focus to the password");
        h.Check(!ok && user.empty() && password == u"kept", "login: the close button gives false, values unchanged");
    }
    {
        String user;
        String password;
        Seen seen;
        RunLogin(u"接続テスト", user, password, false, seen, [](Seen& s) { Press(s.dialog, IDCANCEL); });
        const int width = seen.name.right - seen.name.left;
        h.Check(width == seen.naturalNameWidth, "login: a short database name keeps its width",
                std::to_string(width) + " vs " + std::to_string(seen.naturalNameWidth));
    }
    {
        String user;
        String password;
        Seen seen;
        const String longName(120, u'デ');
        RunLogin(longName, user, password, false, seen, [](Seen& s) { Press(s.dialog, IDCANCEL); });
        const int edge = GetSystemMetrics(SM_CXEDGE);
        const int panelClientRight = seen.panel.right - edge;
        h.Check(seen.name.right == panelClientRight - 5,
                "login: a long database name is narrowed to end 5 pixels before the panel's edge",
                "ends at " + std::to_string(seen.name.right) + ", panel client ends at " +
                    std::to_string(panelClientRight));
    }
}

struct ErrorBox {
    std::wstring caption;
    std::wstring text;
    bool captureReleased = false;
};

// Runs show() while a helper thread reads the box it opens, presses OK and
// then runs after.
ErrorBox WithErrorBox(const std::function<void()>& show, const std::function<void()>& after = {})
{
    ErrorBox seen;
    std::thread helper([&] {
        HWND box = FindOwnDialog();
        if (!box)
            return;
        Sleep(100);
        seen.captureReleased = GetCapture() == nullptr;
        seen.caption = Text(box);
        seen.text = Text(GetDlgItem(box, 0xFFFF));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        if (after)
            after();
    });
    show();
    helper.join();
    return seen;
}

// An exception from a handler: the error box, captioned with the title, the
// capture released first; nothing unwinds past the window procedure.
void ExceptionChecks()
{
    HWND main = reinterpret_cast<HWND>(Form1->Handle());
    ShowWindow(main, SW_SHOW);
    SetCapture(main);
    Form1->Edit1->SetText(u"ab%4");
    const ErrorBox seen = WithErrorBox([&] {
        // The handler only expands when started by the IDE.
        debugger_notification_level = 1;
        SendMessageW(FindWindowExW(main, nullptr, L"Button", nullptr), BM_CLICK, 0, 0);
        debugger_notification_level = 0;
    });
    h.Check(seen.caption == L"shell_check", "exception: the box is captioned with the application title",
            Utf8(seen.caption));
    h.Check(seen.text == L"URL 表記用エンコード（%XX）文字列のエラー：位置 - 3.",
            "exception: the message with a full stop", Utf8(seen.text));
    h.Check(seen.captureReleased, "exception: the mouse capture is released before the box");
    h.Check(IsWindow(main) != FALSE, "exception: the form lives on");
}

// The system's text for an error code as the exception display shows it
// after what failed: line break dropped, a full stop ensured.
std::wstring FailureText(const std::wstring& what, DWORD code)
{
    wchar_t reason[256] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        reason, 256, nullptr);
    std::wstring text = what + L": " + std::wstring(reason, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (!text.empty() && text.back() > L'.')
        text += L'.';
    return text;
}

// The codes the system gives for the failures the hooks bring about, asked
// of it directly: a window of a class never registered, a class of a size
// it refuses.
DWORD UnknownClassCode()
{
    SetLastError(0);
    if (CreateWindowExW(0, L"NoSuchWindowClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr))
        return 0;
    return GetLastError();
}

DWORD RefusedClassCode()
{
    WNDCLASSEXW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"RefusedClass";
    SetLastError(0);
    if (RegisterClassExW(&cls))
        return 0;
    return GetLastError();
}

void OpenLogin(shell::Form&, shell::Component&)
{
    String user;
    String password;
    shell::LoginDialog(u"接続テスト", user, password);
}

// A window or class the system will not make: the exception display's box
// with the system's reason, a form dropped with the main form kept, a login
// dialog not left open half built; and the next try, unhooked, succeeds.
void CreationFailureChecks()
{
    using shell::win32::UseFormClassForTesting;
    using shell::win32::UseLoginClassesForTesting;
    const DWORD unknownClass = UnknownClassCode();
    const DWORD refusedClass = RefusedClassCode();
    h.Check(unknownClass != 0 && refusedClass != 0, "creation failure: the system gives a reason",
            std::to_string(unknownClass) + ", " + std::to_string(refusedClass));

    enum class Trigger { CreateForm, OpenLogin };
    struct Row {
        const char* label;
        std::function<void(bool)> hook;
        Trigger trigger;
        std::wstring text;
    };
    const Row rows[] = {
        {"the form's window", [](bool on) { UseFormClassForTesting(on ? L"NoSuchWindowClass" : nullptr); },
         Trigger::CreateForm, FailureText(L"The window could not be created", unknownClass)},
        {"the form's class", [](bool on) { shell::win32::FailClassRegistrationForTesting(on); }, Trigger::CreateForm,
         FailureText(L"The window class could not be registered", refusedClass)},
        {"the login dialog", [](bool on) { UseLoginClassesForTesting(on ? L"NoSuchWindowClass" : nullptr, nullptr); },
         Trigger::OpenLogin, FailureText(L"The dialog could not be shown", unknownClass)},
        {"the login dialog's edits",
         [](bool on) { UseLoginClassesForTesting(nullptr, on ? L"NoSuchWindowClass" : nullptr); }, Trigger::OpenLogin,
         FailureText(L"The login dialog's controls could not be created", unknownClass)},
    };
    for (const Row& row : rows) {
        const std::string name = std::string("creation failure, ") + row.label;
        TForm1* second = Form1;
        std::atomic<bool> returned = false;
        bool leftOpen = false;
        row.hook(true);
        const ErrorBox seen = WithErrorBox(
            [&] {
                if (row.trigger == Trigger::CreateForm)
                    shell::Application->CreateForm(second);
                else
                    shell::Application->Dispatch(shell::Binding{&OpenLogin}, *Form1, *Form1);
                returned = true;
            },
            [&] {
                // Whatever stays up once the box is answered is left open.
                if (WaitFor([&] { return returned.load(); }, 2000))
                    return;
                leftOpen = true;
                if (HWND dialog = FindOwnDialog())
                    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            });
        row.hook(false);
        h.Check(seen.caption == L"shell_check", name + ": the exception display's box", Utf8(seen.caption));
        h.Check(seen.text == row.text, name + ": the box gives the system's reason", Utf8(seen.text));
        if (row.trigger == Trigger::CreateForm)
            h.Check(second == nullptr && shell::Application->MainForm() == Form1,
                    name + ": the form is dropped, the main form stays");
        else
            h.Check(!leftOpen, name + ": no dialog is left open");
    }
    TForm1* third = nullptr;
    shell::Application->CreateForm(third);
    h.Check(third != nullptr, "creation failure: unhooked, the next form is created");
}

struct BoxState {
    HWND owner = nullptr;
    bool mainEnabled = true;
    bool otherEnabled = true;
    std::wstring caption;
};

// Runs show() while a helper thread records the box it opens and presses a button.
BoxState WithBox(const std::function<void()>& show, HWND main, HWND other, int press)
{
    BoxState seen;
    std::thread helper([&] {
        HWND box = FindOwnDialog();
        if (!box)
            return;
        Sleep(100);
        seen.owner = GetWindow(box, GW_OWNER);
        seen.mainEnabled = IsWindowEnabled(main);
        seen.otherEnabled = IsWindowEnabled(other);
        seen.caption = Text(box);
        PostMessageW(box, WM_COMMAND, press, 0);
    });
    show();
    helper.join();
    return seen;
}

// The owner rule and which windows a box disables, with a second window up.
void ModalChecks()
{
    HWND main = reinterpret_cast<HWND>(Form1->Handle());
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 200, 80, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(main);
    SetActiveWindow(main);
    int result = 0;
    BoxState seen = WithBox([&] { result = shell::Application->ShowMessageBox(u"t", u"app box", shell::MbOkCancel); },
                            main, other, IDCANCEL);
    h.Check(seen.owner == main, "modal: the application box is owned by the active window");
    h.Check(!seen.mainEnabled && !seen.otherEnabled, "modal: every other window is disabled while it is up");
    h.Check(result == shell::IdCancel, "modal: the box returns the button pressed", std::to_string(result));
    h.Check(IsWindowEnabled(main) && IsWindowEnabled(other), "modal: the windows are enabled again afterwards");
    h.Check(GetActiveWindow() == main, "modal: the owner is active again");

    SetForegroundWindow(other);
    SetActiveWindow(other);
    seen = WithBox([&] { shell::Application->ShowMessageBox(u"t", u"app box", shell::MbOk); }, main, other, IDOK);
    h.Check(seen.owner == other, "modal: with another window active, that window owns the box");
    h.Check(!seen.mainEnabled && !seen.otherEnabled, "modal: the main form is disabled too");
    h.Check(GetActiveWindow() == other, "modal: that window is active again afterwards");

    SetForegroundWindow(main);
    SetActiveWindow(main);
    seen = WithBox([&] { shell::MessageBoxW(Form1->Handle(), u"t", u"window box", shell::MbIconInformation); }, main,
                   other, IDOK);
    h.Check(seen.owner == main && !seen.mainEnabled, "modal: the window box is owned by the form and disables it");
    h.Check(seen.otherEnabled, "modal: the window box leaves other windows enabled");
    DestroyWindow(other);
}

}  // namespace

int main(int argc, char* argv[])
{
    shell::Runtime runtime(argc, argv);
    shell::Application->Initialize();
    shell::Application->MainFormOnTaskBar = true;
    FormChecks();
    FaceChecks();
    FormSettingChecks();
    ScrollChecks<ScrollForm<true, true>>("scroll bars shown", true);
    ScrollChecks<ScrollForm<false, false>>("scroll bars hidden", false);
    ManifestChecks();
    LoginChecks();
    ExceptionChecks();
    ModalChecks();
    CreationFailureChecks();
    return h.Finish();
}
