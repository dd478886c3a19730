// The Win32 backend in process: a program's form as it is built (class,
// colour, icon, fonts), the exception display's box, and the login dialog's
// rules driven from a second thread while the dialog runs its modal loop.
// Each check is a test of its own; a scenario's run in order in this process.
#include "steps.h"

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
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using runtime::String;

namespace {

using wintest::Scenario;
using wintest::WaitFor;

// Puts real forms, the login dialog and message boxes on screen and compares what the window
// manager reports of them with what the shell promises. The check functions called from main
// register steps that run later, in that order, so data the steps share sits in shared_ptr state
// captured by copy. A modal call blocks its thread; therefore a helper thread finds the box with
// FindOwnDialog, records it and posts the answer, and is joined before the record is read. Such a
// showing is made once, by the first step that asks for it. FormChecks creates Form1, on which the
// exception, modal and creation failure scenarios depend.
std::string Utf8(const std::wstring& text)
{
    return runtime::ToUtf8(runtime::StringView(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Reads at most 511 characters and gives an empty string on failure. Helper threads call it on
// windows of the main thread, which works because the modal loop there goes on answering messages.
std::wstring Text(HWND window)
{
    wchar_t buffer[512] = {};
    const int length = GetWindowTextW(window, buffer, 512);
    return std::wstring(buffer, std::size_t(length > 0 ? length : 0));
}

// Polls for up to 5 seconds and returns null if nothing turns up, which callers must handle.
// #32770 is the system's class for dialogs and message boxes, so other programs' boxes have it
// too; the process id sorts those out. With several matches the one lowest in the Z order is
// returned.
HWND FindOwnDialog()
{
    HWND found = nullptr;
    WaitFor(
        [&] {
            // Cleared on each pass so that a window seen earlier and since closed is not returned.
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

// A window that is missing or uses the system font gives no handle; GetObjectW then fails and the
// zeroed structure comes back, with an empty face name that fails the font checks.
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
    Scenario("manifest").Step("the version 6 common controls are loaded", [] {
        HMODULE controls = GetModuleHandleW(L"comctl32.dll");
        wchar_t path[MAX_PATH] = {};
        // If the library is not loaded, the null handle makes this the path of the program itself,
        // which then appears in the failure message.
        GetModuleFileNameW(controls, path, MAX_PATH);
        std::wstring lower(path);
        for (wchar_t& c : lower)
            c = towlower(c);
        EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
            << Utf8(path);
    });
}

// The main form the scenario "form" created; the later scenarios use it, and
// each of their steps fails, saying so, when it is not there.
HWND MainForm()
{
    if (!Form1)
        throw std::runtime_error("the main form was not created (scenario form)");
    return reinterpret_cast<HWND>(Form1->Handle());
}

void FormChecks()
{
    // The first step fills Form1 and the others reach it through MainForm, so creation has to stay
    // first.
    Scenario form("form");
    form.Needed("the main form is created", [] {
        shell::Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
    });
    // A class may give a system colour as its background by storing the colour's index plus one in
    // place of a brush handle.
    form.Step("button-face colour",
              [] { EXPECT_EQ(GetClassLongPtrW(MainForm(), GCLP_HBRBACKGROUND), ULONG_PTR(COLOR_BTNFACE + 1)); });
    form.Step("the class carries the application icon", [] {
        EXPECT_TRUE(GetClassLongPtrW(MainForm(), GCLP_HICON) != 0 && GetClassLongPtrW(MainForm(), GCLP_HICONSM) != 0);
    });
    // Asked of the window itself, since WM_GETICON does not report the class icons checked in the
    // step before.
    form.Step("the window carries the icon", [] { EXPECT_NE(SendMessageW(MainForm(), WM_GETICON, ICON_BIG, 0), 0); });
    form.Step("the form's font by name, height and character set", [] {
        // A negative height is the character height in pixels: -11 matches 8 points at 96 DPI (8 *
        // 96 / 72 = 10.67, rounded), and the edit's -13 matches 10 points.
        const LOGFONTW buttonFont = FontOf(FindWindowExW(MainForm(), nullptr, L"Button", nullptr));
        EXPECT_TRUE(std::wstring(buttonFont.lfFaceName) == L"Tahoma" && buttonFont.lfHeight == -11 &&
                    buttonFont.lfCharSet == DEFAULT_CHARSET)
            << Utf8(buttonFont.lfFaceName);
    });
    form.Step("a control's own font", [] {
        const LOGFONTW editFont = FontOf(FindWindowExW(MainForm(), nullptr, L"Edit", nullptr));
        EXPECT_TRUE(std::wstring(editFont.lfFaceName) == L"ＭＳ ゴシック" && editFont.lfHeight == -13)
            << Utf8(editFont.lfFaceName) << " " << editFont.lfHeight;
    });
    // The casts are tried both ways so that a control of a class derived from both kinds, or of
    // the wrong one, fails. The last line checks that the form's fields point to the same objects
    // FindControl returns.
    form.Step("each control is of the class of its kind", [] {
        shell::TControl* button1 = Form1->FindControl("Button1");
        shell::TControl* edit1 = Form1->FindControl("Edit1");
        EXPECT_TRUE(dynamic_cast<shell::TButton*>(button1) && !dynamic_cast<shell::TEdit*>(button1));
        EXPECT_TRUE(dynamic_cast<shell::TEdit*>(edit1) && !dynamic_cast<shell::TButton*>(edit1));
        EXPECT_TRUE(Form1->Button1 == button1 && Form1->Edit1 == edit1);
    });
    form.Step("the create handler ran with the field bound",
              [] { EXPECT_TRUE(Form1->Edit1 && Form1->Edit1->Text() == u"$(BDSLIB)\\$(Platform)\\debug"); });
    form.Step("control text goes to the native edit", [] {
        Form1->Edit1->SetText(u"テキスト");
        // Read from the native window, not back through the control, which might answer from a
        // stored copy.
        EXPECT_TRUE(Text(FindWindowExW(MainForm(), nullptr, L"Edit", nullptr)) == L"テキスト");
    });
}

// The border style and the font's character set as the window gets them.
// The faces the forms name, as the prefix (or Windows) realizes them: with
// Japanese glyphs, and of the pitch Windows draws them in.
struct FaceSeen {
    std::wstring face;
    SIZE narrow{};
    SIZE wide{};
    // 0xFFFF is also the mark Windows gives for a missing glyph, so a failed query counts as no
    // glyph.
    WORD glyph = 0xFFFF;
};

// Windows may substitute another font for the name asked for, and the choice can be seen once the
// font is selected into a device context. Hence the face, widths and glyph are queried from the
// screen's context rather than from the font handle.
FaceSeen RealizedFace(const wchar_t* name, BYTE charset)
{
    FaceSeen seen;
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name);
    HGDIOBJ old = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    seen.face = face;
    GetTextExtentPoint32W(screen, L"i", 1, &seen.narrow);
    GetTextExtentPoint32W(screen, L"W", 1, &seen.wide);
    GetGlyphIndicesW(screen, L"接", 1, &seen.glyph, GGI_MARK_NONEXISTING_GLYPHS);
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return seen;
}

void FaceChecks()
{
    // With the character set each form asks for: pathexpand's edit names none.
    const struct {
        const wchar_t* name;
        BYTE charset;
        bool fixed;
    } rows[] = {{L"ＭＳ ゴシック", DEFAULT_CHARSET, true}, {L"ＭＳ Ｐゴシック", SHIFTJIS_CHARSET, false}};
    for (const auto& row : rows) {
        Scenario face("face " + Utf8(row.name));
        // Copied out of the row, since the steps run after this function and its table are gone;
        // the name points to a literal, which lasts.
        const auto name = row.name;
        const auto charset = row.charset;
        const bool fixed = row.fixed;
        face.Step("has Japanese glyphs", [=] {
            const FaceSeen seen = RealizedFace(name, charset);
            EXPECT_NE(seen.glyph, 0xFFFF) << "realized as " << Utf8(seen.face);
        });
        face.Step(fixed ? "fixed-width" : "proportional", [=] {
            const FaceSeen seen = RealizedFace(name, charset);
            // In a fixed-width face i and W have the same width, in a proportional one they
            // differ; comparing with the flag lets one test serve both rows.
            EXPECT_EQ(seen.narrow.cx == seen.wide.cx, fixed)
                << "realized as " << Utf8(seen.face) << ": i " << seen.narrow.cx << ", W " << seen.wide.cx;
        });
    }
}

void FormSettingChecks()
{
    struct Forms {
        BorderForm<shell::BorderStyle::Dialog>* dialog = nullptr;
        BorderForm<shell::BorderStyle::Sizeable>* sizeable = nullptr;
        HWND Fixed() const { return reinterpret_cast<HWND>(dialog->Handle()); }
        HWND Free() const { return reinterpret_cast<HWND>(sizeable->Handle()); }
    };
    // The form pointers are still null while the steps are registered. The closures therefore
    // share this object and read the pointers when they run, after the first step has filled them.
    auto forms = std::make_shared<Forms>();
    Scenario settings("form settings");
    settings.Needed("both forms are created", [=] {
        shell::Application->CreateForm(forms->dialog);
        shell::Application->CreateForm(forms->sizeable);
        ASSERT_TRUE(forms->dialog && forms->sizeable);
    });
    // WS_THICKFRAME is the border a user can drag; the dialog form must lack it and have the
    // dialog frame among its extended styles instead.
    settings.Step("a dialog border is not sizeable and has no maximize button", [=] {
        const LONG_PTR fixedStyle = GetWindowLongPtrW(forms->Fixed(), GWL_STYLE);
        EXPECT_TRUE(!(fixedStyle & WS_THICKFRAME) && !(fixedStyle & WS_MAXIMIZEBOX) &&
                    (GetWindowLongPtrW(forms->Fixed(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME));
    });
    settings.Step("a sizeable border with the maximize button asked for", [=] {
        const LONG_PTR freeStyle = GetWindowLongPtrW(forms->Free(), GWL_STYLE);
        EXPECT_TRUE((freeStyle & WS_THICKFRAME) && (freeStyle & WS_MAXIMIZEBOX));
    });
    // 200 x 60 is the area inside the border, so a border style that took its width from the
    // client area would show here.
    settings.Step("the dialog border keeps the client size", [=] {
        RECT client{};
        GetClientRect(forms->Fixed(), &client);
        EXPECT_TRUE(client.right == 200 && client.bottom == 60) << client.right << " x " << client.bottom;
    });
    settings.Step("the font's character set", [=] {
        EXPECT_EQ(FontOf(FindWindowExW(forms->Fixed(), nullptr, L"Button", nullptr)).lfCharSet, SHIFTJIS_CHARSET);
    });
}

// GetWindowRect gives screen coordinates. Mapping the rectangle as two points, from the screen to
// the parent's client area, makes it comparable before and after scrolling, wherever the form
// stands.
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
    // Scroll bars are left out of the sum, so bars that appear after the resize take their room
    // out of width x height. At 160 x 60 with bars 17 pixels thick, the client area ends up 143 x
    // 43.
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
    struct State {
        F* form = nullptr;
        HWND window = nullptr;
        HWND button = nullptr;
        RECT atDesignSize{};
        RECT client{};
    };
    auto st = std::make_shared<State>();
    Scenario scenario(name);
    scenario.Needed("the form is created", [=] {
        shell::Application->CreateForm(st->form);
        ASSERT_NE(st->form, nullptr);
        st->window = reinterpret_cast<HWND>(st->form->Handle());
        // Shown without being activated, so the active window stays as it was.
        ShowWindow(st->window, SW_SHOWNOACTIVATE);
        st->button = FindWindowExW(st->window, nullptr, L"Button", nullptr);
        // The reference for the later steps: the scrolled position is this less the scroll
        // offsets, and the grown form must match it exactly.
        st->atDesignSize = BoundsInParent(st->button);
    });
    scenario.Step("no scroll bar at the design size",
                  [=] { EXPECT_FALSE(GetWindowLongPtrW(st->window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)); });
    scenario.Step(scrolls ? "shrunk, both bars show" : "shrunk, no bar shows", [=] {
        SetClientSize(st->window, 160, 60);
        const LONG_PTR style = GetWindowLongPtrW(st->window, GWL_STYLE);
        // Taken after the bars have appeared, because the page sizes and scroll limits in the next
        // steps depend on the reduced area.
        GetClientRect(st->window, &st->client);
        EXPECT_TRUE(bool(style & WS_HSCROLL) == scrolls && bool(style & WS_VSCROLL) == scrolls);
    });
    if (scrolls) {
        scenario.Step("the horizontal range is the controls' reach, the page the view", [=] {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE;
            GetScrollInfo(st->window, SB_HORZ, &info);
            // The range is inclusive, so a reach of 225 pixels is stored as 0 to 224, hence the +
            // 1. 225 and 120 are the right and bottom edges the controls reach.
            EXPECT_TRUE(info.nMin == 0 && info.nMax + 1 == 225 && int(info.nPage) == st->client.right)
                << info.nMax << " " << info.nPage;
        });
        scenario.Step("the vertical range is the controls' reach, the page the view", [=] {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE;
            GetScrollInfo(st->window, SB_VERT, &info);
            EXPECT_TRUE(info.nMin == 0 && info.nMax + 1 == 120 && int(info.nPage) == st->client.bottom)
                << info.nMax << " " << info.nPage;
        });
        scenario.Step("scrolling moves the button by the scroll position", [=] {
            // One line down must give 8 pixels, and one page right a full view unless the end
            // comes first. With a client width of 143 the limit is 225 - 143 = 82, so x is 82, and
            // the button must have moved by -82, -8.
            SendMessageW(st->window, WM_VSCROLL, SB_LINEDOWN, 0);
            SendMessageW(st->window, WM_HSCROLL, SB_PAGEDOWN, 0);
            const int x = GetScrollPos(st->window, SB_HORZ);
            const int y = GetScrollPos(st->window, SB_VERT);
            const RECT scrolled = BoundsInParent(st->button);
            RECT expected = st->atDesignSize;
            OffsetRect(&expected, -x, -y);
            // A page is the view, unless that would scroll past the button's right edge.
            EXPECT_TRUE(x == std::min<int>(st->client.right, 225 - st->client.right) && y == 8 &&
                        EqualRect(&scrolled, &expected))
                << x << "," << y << ": " << Describe(scrolled);
        });
        scenario.Step("scrolling stops where the button's right edge shows", [=] {
            SendMessageW(st->window, WM_HSCROLL, SB_BOTTOM, 0);
            EXPECT_EQ(GetScrollPos(st->window, SB_HORZ), 225 - st->client.right);
        });
    } else {
        scenario.Step("the button stays in its place", [=] {
            // The message is sent although the form has no bar, to show that it is ignored and not
            // merely unavailable to the user.
            SendMessageW(st->window, WM_VSCROLL, SB_LINEDOWN, 0);
            const RECT stayed = BoundsInParent(st->button);
            EXPECT_TRUE(EqualRect(&stayed, &st->atDesignSize)) << Describe(stayed);
        });
    }
    scenario.Step("grown back, the bars go and the button is in its place", [=] {
        // 240 x 130 exceeds the 225 x 120 reach of the controls in both directions, so neither bar
        // is needed. The form is still scrolled at this point, which makes the button's return a
        // real test.
        SetClientSize(st->window, 240, 130);
        const RECT back = BoundsInParent(st->button);
        EXPECT_TRUE(!(GetWindowLongPtrW(st->window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) &&
                    EqualRect(&back, &st->atDesignSize))
            << Describe(back);
        // Hidden so that the form does not stay on screen during the scenarios that follow.
        ShowWindow(st->window, SW_HIDE);
    });
}

// Filled in by the helper thread while the dialog is up and read by the steps after the join, so
// it needs no lock.
struct Seen {
    HWND dialog = nullptr;
    std::wstring userText;
    std::wstring passwordText;
    // Starts as true so that the read-only check cannot pass when no dialog was found.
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
    // Started before the dialog, since LoginDialogEx does not return until it is closed. Capturing
    // by reference is possible because the thread is joined before this function ends.
    std::thread helper([&] {
        seen.dialog = FindOwnDialog();
        if (!seen.dialog)
            return;
        // The dialog can be visible before it has finished setting itself up; the pause lets the
        // focus settle before it is recorded.
        Sleep(100);
        seen.user = GetDlgItem(seen.dialog, 204);
        seen.password = GetDlgItem(seen.dialog, 206);
        seen.userText = Text(seen.user);
        seen.passwordText = Text(seen.password);
        seen.userEnabled = IsWindowEnabled(seen.user);
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        // GetFocus would answer for the helper's own input queue, so the focus is asked of the
        // thread that owns the dialog.
        GetGUIThreadInfo(GetWindowThreadProcessId(seen.dialog, nullptr), &info);
        seen.focus = info.hwndFocus;
        HWND panel = GetDlgItem(seen.dialog, 200);
        HWND name = GetDlgItem(seen.dialog, 202);
        GetWindowRect(panel, &seen.panel);
        GetWindowRect(name, &seen.name);
        HDC dc = GetDC(name);
        // A fresh device context holds the default font; the label's own font has to be selected
        // for the measured width to be the one its text is drawn with.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(name, WM_GETFONT, 0, 0)));
        SIZE extent{};
        const std::wstring text = Text(name);
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(name, dc);
        seen.naturalNameWidth = extent.cx;
        // Last, because acting closes the dialog and its windows can no longer be read.
        act(seen);
    });
    const bool result = shell::LoginDialogEx(database, user, password, readOnly);
    helper.join();
    return result;
}

// Posted rather than sent, so the helper does not wait on the click that closes the dialog.
void Press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// One showing of the dialog and what it gave, made by whichever of its
// steps runs first.
struct LoginRun {
    bool made = false;
    bool ok = false;
    String user;
    String password;
    Seen seen;
};

// Returns a function that shows the dialog on its first call and gives the same run from then on.
// Its copies share that run through the shared_ptr, so several steps can look at one showing. The
// run's user and password go in as the initial values and are the variables the dialog writes to.
std::function<std::shared_ptr<LoginRun>()> Login(const String& database, const String& user, const String& password,
                                                 bool readOnly, std::function<void(Seen&)> act)
{
    auto run = std::make_shared<LoginRun>();
    run->user = user;
    run->password = password;
    return [=] {
        if (!run->made) {
            // Set before the dialog opens, so an attempt that throws is not repeated by the next
            // step.
            run->made = true;
            run->ok = RunLogin(database, run->user, run->password, readOnly, run->seen, act);
        }
        return run;
    };
}

void LoginChecks()
{
    Scenario login("login");
    const auto entered = Login(u"接続テスト", u"", u"passed in", false, [](Seen& s) {
        SetWindowTextW(s.user, L"alice");
        SetWindowTextW(s.password, L"s3cret");
        Press(s.dialog, IDOK);
    });
    login.Step("the dialog is shown", [=] { EXPECT_NE(entered()->seen.dialog, nullptr); });
    login.Step("the password passed in is not shown", [=] { EXPECT_TRUE(entered()->seen.passwordText.empty()); });
    login.Step("empty user name takes the focus", [=] { EXPECT_EQ(entered()->seen.focus, entered()->seen.user); });
    login.Step("OK gives true and the entered values", [=] {
        const auto run = entered();
        EXPECT_TRUE(run->ok && run->user == u"alice" && run->password == u"s3cret");
    });

    // Both fields are changed before Cancel, so finding bob and old afterwards shows that the
    // edits were dropped, not that there were none.
    const auto cancelled = Login(u"接続テスト", u"bob", u"old", false, [](Seen& s) {
        SetWindowTextW(s.user, L"mallory");
        SetWindowTextW(s.password, L"other");
        Press(s.dialog, IDCANCEL);
    });
    login.Step("the user name passed in is shown",
               [=] { EXPECT_TRUE(cancelled()->seen.userText == L"bob") << Utf8(cancelled()->seen.userText); });
    login.Step("a given user name sends the focus to the password",
               [=] { EXPECT_EQ(cancelled()->seen.focus, cancelled()->seen.password); });
    login.Step("Cancel gives false and the values unchanged", [=] {
        const auto run = cancelled();
        EXPECT_TRUE(!run->ok && run->user == u"bob" && run->password == u"old");
    });

    // SC_CLOSE is the system command that the close button in the title bar sends.
    const auto closed =
        Login(u"接続テスト", u"", u"kept", true, [](Seen& s) { PostMessageW(s.dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
    login.Step("read-only user name is disabled", [=] { EXPECT_FALSE(closed()->seen.userEnabled); });
    login.Step("read-only user name sends the focus to the password",
               [=] { EXPECT_EQ(closed()->seen.focus, closed()->seen.password); });
    login.Step("the close button gives false, values unchanged", [=] {
        const auto run = closed();
        EXPECT_TRUE(!run->ok && run->user.empty() && run->password == u"kept");
    });

    const auto shortName = Login(u"接続テスト", u"", u"", false, [](Seen& s) { Press(s.dialog, IDCANCEL); });
    login.Step("a short database name keeps its width", [=] {
        const Seen& seen = shortName()->seen;
        const int width = seen.name.right - seen.name.left;
        // Compares the label's width with that of its text as measured in the label's own font.
        EXPECT_EQ(width, seen.naturalNameWidth);
    });

    // 120 full-width characters, chosen to be wider than the panel so that the narrowing has to
    // happen.
    const auto longName = Login(String(120, u'デ'), u"", u"", false, [](Seen& s) { Press(s.dialog, IDCANCEL); });
    login.Step("a long database name is narrowed to end 5 pixels before the panel's edge", [=] {
        const Seen& seen = longName()->seen;
        // The panel's window rectangle includes its sunken edge, which is taken off to find where
        // the client area ends. With the panel ending at 500 and an edge of 2, the client ends at
        // 498 and the name must end at 493.
        const int panelClientRight = seen.panel.right - GetSystemMetrics(SM_CXEDGE);
        EXPECT_EQ(seen.name.right, panelClientRight - 5) << "panel client ends at " << panelClientRight;
    });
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
    // If no box is found the helper stops here, without calling after, and the empty record makes
    // the caller's text checks fail.
    std::thread helper([&] {
        HWND box = FindOwnDialog();
        if (!box)
            return;
        Sleep(100);
        seen.captureReleased = GetCapture() == nullptr;
        seen.caption = Text(box);
        // 0xFFFF is the control id a message box gives its text.
        seen.text = Text(GetDlgItem(box, 0xFFFF));
        // The command the OK button would send; posting it lets the box's own loop end the box.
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
    struct Shown {
        bool made = false;
        ErrorBox box;
    };
    auto shown = std::make_shared<Shown>();
    // Raises the exception once and hands out the stored box. The reference stays good because
    // each step's copy of this closure keeps the shared state alive.
    const auto box = [=]() -> const ErrorBox& {
        if (!shown->made) {
            shown->made = true;
            HWND main = MainForm();
            ShowWindow(main, SW_SHOW);
            SetCapture(main);
            // Fails to expand at the third character, a and b being 1 and 2, which is the position
            // the message step expects.
            Form1->Edit1->SetText(u"ab%4");
            shown->box = WithErrorBox([&] {
                // The handler only expands when started by the IDE.
                debugger_notification_level = 1;
                // Sent, not posted: the handler runs inside this call and returns once the helper
                // has answered the box, so the level is set back only afterwards.
                SendMessageW(FindWindowExW(main, nullptr, L"Button", nullptr), BM_CLICK, 0, 0);
                debugger_notification_level = 0;
            });
        }
        return shown->box;
    };
    Scenario exception("exception");
    exception.Step("the box is captioned with the application title",
                   [=] { EXPECT_TRUE(box().caption == L"shell_check") << Utf8(box().caption); });
    exception.Step("the message with a full stop", [=] {
        EXPECT_TRUE(box().text == L"URL 表記用エンコード（%XX）文字列のエラー：位置 - 3.") << Utf8(box().text);
    });
    exception.Step("the mouse capture is released before the box", [=] { EXPECT_TRUE(box().captureReleased); });
    exception.Step("the form lives on", [=] {
        // Called for its effect, so that the exception has been raised even when this step is run
        // alone.
        box();
        EXPECT_TRUE(IsWindow(MainForm()));
    });
}

// The system's text for an error code as the exception display shows it
// after what failed: line break dropped, a full stop ensured.
std::wstring FailureText(const std::wstring& what, DWORD code)
{
    wchar_t reason[256] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        reason, 256, nullptr);
    // System messages end in a line break, which the loop strips along with trailing spaces.
    std::wstring text = what + L": " + std::wstring(reason, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // Compared by character code: a letter or digit lies above the full stop and gets one added,
    // while text already ending in a full stop gets no second.
    if (!text.empty() && text.back() > L'.')
        text += L'.';
    return text;
}

// The codes the system gives for the failures the hooks bring about, asked
// of it directly: a window of a class never registered, a class of a size
// it refuses.
DWORD UnknownClassCode()
{
    // Cleared first, so that a code left by an earlier call is not taken for this failure. Both
    // functions return 0 if the system unexpectedly accepts the request, and the step "the system
    // gives a reason" then fails.
    SetLastError(0);
    if (CreateWindowExW(0, L"NoSuchWindowClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr))
        return 0;
    return GetLastError();
}

DWORD RefusedClassCode()
{
    // cbSize stays zero, which is the size the system refuses; the remaining fields are valid, so
    // that is the reason for the failure.
    WNDCLASSEXW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"RefusedClass";
    SetLastError(0);
    if (RegisterClassExW(&cls))
        return 0;
    return GetLastError();
}

// Has the signature of an event handler so that Dispatch can run it, with any exception ending in
// the display's box. The values entered are discarded.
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
    // The system's codes, asked for once, before any hook is on.
    struct Codes {
        DWORD unknownClass = UnknownClassCode();
        DWORD refusedClass = RefusedClassCode();
    };
    // Initialized while the steps are being registered, before any of them can turn a hook on.
    // Being static, it can be used in the table's closures without a capture and outlives this
    // function.
    static const Codes codes;
    Scenario failure("creation failure");
    failure.Step("the system gives a reason", [] {
        EXPECT_TRUE(codes.unknownClass != 0 && codes.refusedClass != 0)
            << codes.unknownClass << ", " << codes.refusedClass;
    });

    enum class Trigger { CreateForm, OpenLogin };
    // One failure to bring about: hook switches it on and off, trigger selects the call that runs
    // into it, and text gives the message expected in the box.
    struct Row {
        const char* label;
        std::function<void(bool)> hook;
        Trigger trigger;
        std::function<std::wstring()> text;
    };
    // The two login rows differ in the argument they set: the first replaces the class of the
    // dialog, the second that of its edits, so the dialog itself is created and must be taken down
    // again.
    const Row rows[] = {
        {"the form's window", [](bool on) { UseFormClassForTesting(on ? L"NoSuchWindowClass" : nullptr); },
         Trigger::CreateForm, [] { return FailureText(L"The window could not be created", codes.unknownClass); }},
        {"the form's class", [](bool on) { shell::win32::FailClassRegistrationForTesting(on); }, Trigger::CreateForm,
         [] { return FailureText(L"The window class could not be registered", codes.refusedClass); }},
        {"the login dialog", [](bool on) { UseLoginClassesForTesting(on ? L"NoSuchWindowClass" : nullptr, nullptr); },
         Trigger::OpenLogin, [] { return FailureText(L"The dialog could not be shown", codes.unknownClass); }},
        {"the login dialog's edits",
         [](bool on) { UseLoginClassesForTesting(nullptr, on ? L"NoSuchWindowClass" : nullptr); }, Trigger::OpenLogin,
         [] { return FailureText(L"The login dialog's controls could not be created", codes.unknownClass); }},
    };
    for (const Row& row : rows) {
        struct Tried {
            bool made = false;
            TForm1* second = nullptr;
            bool leftOpen = false;
            ErrorBox seen;
        };
        auto tried = std::make_shared<Tried>();
        // Makes the attempt once for the steps of this row. Capturing by value copies the whole
        // row, not the reference, so the closure does not depend on the table after this function
        // returns.
        const auto tryIt = [=]() -> const Tried& {
            if (!tried->made) {
                // Called for its check: without a main form it throws before the attempt is marked
                // as made, so each step reports the missing form.
                MainForm();
                tried->made = true;
                // Starts as a valid pointer, so finding null afterwards shows that the failed
                // CreateForm cleared it.
                tried->second = Form1;
                // Written by the main thread and polled by the helper, hence atomic.
                std::atomic<bool> returned = false;
                row.hook(true);
                tried->seen = WithErrorBox(
                    [&] {
                        if (row.trigger == Trigger::CreateForm)
                            shell::Application->CreateForm(tried->second);
                        else
                            shell::Application->Dispatch(shell::Binding{&OpenLogin}, *Form1, *Form1);
                        // Reached once the call is over; a half-built dialog still in its modal
                        // loop would keep it false.
                        returned = true;
                    },
                    [&] {
                        // Whatever stays up once the box is answered is left open.
                        if (WaitFor([&] { return returned.load(); }, 2000))
                            return;
                        // After 2 seconds without a return a dialog must still be running. It is
                        // recorded and then cancelled, as the main thread would otherwise stay
                        // blocked and the join never happen.
                        tried->leftOpen = true;
                        if (HWND dialog = FindOwnDialog())
                            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                    });
                // Switched off as soon as the attempt is over, so that later rows and the final
                // unhooked step meet the normal classes.
                row.hook(false);
            }
            return *tried;
        };
        Scenario scenario(std::string("creation failure, ") + row.label);
        scenario.Step("the exception display's box",
                      [=] { EXPECT_TRUE(tryIt().seen.caption == L"shell_check") << Utf8(tryIt().seen.caption); });
        scenario.Step("the box gives the system's reason", [=] {
            const std::wstring expected = row.text();
            EXPECT_TRUE(tryIt().seen.text == expected) << Utf8(tryIt().seen.text) << ", not " << Utf8(expected);
        });
        if (row.trigger == Trigger::CreateForm)
            scenario.Step("the form is dropped, the main form stays",
                          [=] { EXPECT_TRUE(tryIt().second == nullptr && shell::Application->MainForm() == Form1); });
        else
            scenario.Step("no dialog is left open", [=] { EXPECT_FALSE(tryIt().leftOpen); });
    }
    // Registered after the table, so it shows that none of the forced failures has a lasting
    // effect on creating forms.
    Scenario("creation failure, unhooked").Step("the next form is created", [] {
        TForm1* third = nullptr;
        shell::Application->CreateForm(third);
        EXPECT_NE(third, nullptr);
    });
}

struct BoxState {
    HWND owner = nullptr;
    // Both flags start as true, so a box that was never found fails the checks for disabled
    // windows.
    bool mainEnabled = true;
    bool otherEnabled = true;
    std::wstring caption;
};

// Runs show() while a helper thread records the box it opens and presses a button.
BoxState WithBox(const std::function<void()>& show, HWND main, HWND other, int press)
{
    // The enabled states have to be read while the box is up, since the windows are enabled again
    // when it closes; the button is therefore posted last.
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
    struct Boxes {
        HWND other = nullptr;
        int result = 0;
        bool made[3] = {};
        BoxState seen[3];
    };
    auto boxes = std::make_shared<Boxes>();
    // The three boxes in their order, each shown once by the first step that needs it.
    const auto box = [=](int which) -> const BoxState& {
        // Boxes that come before the one asked for are made first, so a step run alone finds the
        // same state as in a full run. A box already made is skipped, not shown again.
        for (int i = 0; i <= which; ++i) {
            if (boxes->made[i])
                continue;
            boxes->made[i] = true;
            HWND main = MainForm();
            // A second top-level window besides the form, created once and kept for all three
            // boxes.
            if (!boxes->other)
                boxes->other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 200,
                                               80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            HWND other = boxes->other;
            if (i == 0) {
                // The application box takes the active window as its owner, so each case activates
                // the window it wants just before the call.
                SetForegroundWindow(main);
                SetActiveWindow(main);
                // Cancel is pressed, not OK, so that the returned value tells the two buttons
                // apart.
                boxes->seen[0] = WithBox(
                    [&] { boxes->result = shell::Application->ShowMessageBox(u"t", u"app box", shell::MbOkCancel); },
                    main, other, IDCANCEL);
            } else if (i == 1) {
                SetForegroundWindow(other);
                SetActiveWindow(other);
                boxes->seen[1] = WithBox([&] { shell::Application->ShowMessageBox(u"t", u"app box", shell::MbOk); },
                                         main, other, IDOK);
            } else {
                SetForegroundWindow(main);
                SetActiveWindow(main);
                boxes->seen[2] =
                    WithBox([&] { shell::MessageBoxW(Form1->Handle(), u"t", u"window box", shell::MbIconInformation); },
                            main, other, IDOK);
            }
        }
        return boxes->seen[which];
    };
    // The order of these steps matters: those that ask which window is active look at the present
    // state, so they must run before the next box activates another window.
    Scenario modal("modal");
    modal.Step("the application box is owned by the active window", [=] { EXPECT_EQ(box(0).owner, MainForm()); });
    modal.Step("every other window is disabled while it is up",
               [=] { EXPECT_TRUE(!box(0).mainEnabled && !box(0).otherEnabled); });
    modal.Step("the box returns the button pressed", [=] {
        box(0);
        EXPECT_EQ(boxes->result, shell::IdCancel);
    });
    modal.Step("the windows are enabled again afterwards", [=] {
        box(0);
        EXPECT_TRUE(IsWindowEnabled(MainForm()) && IsWindowEnabled(boxes->other));
    });
    modal.Step("the owner is active again", [=] {
        box(0);
        EXPECT_EQ(GetActiveWindow(), MainForm());
    });
    modal.Step("with another window active, that window owns the box", [=] { EXPECT_EQ(box(1).owner, boxes->other); });
    modal.Step("the main form is disabled too", [=] { EXPECT_TRUE(!box(1).mainEnabled && !box(1).otherEnabled); });
    modal.Step("that window is active again afterwards", [=] {
        box(1);
        EXPECT_EQ(GetActiveWindow(), boxes->other);
    });
    modal.Step("the window box is owned by the form and disables it",
               [=] { EXPECT_TRUE(box(2).owner == MainForm() && !box(2).mainEnabled); });
    modal.Step("the window box leaves other windows enabled", [=] {
        EXPECT_TRUE(box(2).otherEnabled);
        // Done in the last step, after the final look at the second window; the earlier steps need
        // it alive.
        DestroyWindow(boxes->other);
    });
}

}  // namespace

// GoogleTest takes its own options out of argv before the runtime sees the arguments. The Runtime
// object is a local of main and so outlives the whole test run, which needs Application and the
// forms.
int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    shell::Runtime runtime(argc, argv);
    shell::Application->Initialize();
    shell::Application->MainFormOnTaskBar = true;
    // Registered in the order they run: later scenarios use the main form.
    FormChecks();
    FaceChecks();
    FormSettingChecks();
    // The flag must agree with the template arguments, as it selects which steps are registered
    // and what they expect.
    ScrollChecks<ScrollForm<true, true>>("scroll bars shown", true);
    ScrollChecks<ScrollForm<false, false>>("scroll bars hidden", false);
    ManifestChecks();
    LoginChecks();
    ExceptionChecks();
    ModalChecks();
    CreationFailureChecks();
    return RUN_ALL_TESTS();
}
