// The database login dialog as a Win32 dialog: an in-memory template without
// items, its controls laid out in pixels from the dialog font so that the
// database name can be fitted to the panel.
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/win32/win32.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace shell::backend {
namespace {

using namespace win32;

constexpr int kMaxLength = 31;

enum ControlId : int {
    kPanel = 200,
    kDatabaseLabel,
    kDatabaseName,
    kUserNameLabel,
    kUserName,
    kPasswordLabel,
    kPassword,
};

struct LoginState {
    const String* databaseName;
    String userName;
    String password;
    bool userNameReadOnly;
};

// DLGTEMPLATE, no menu, default class, caption, then the DS_SETFONT font.
std::vector<std::uint16_t> DialogTemplate()
{
    std::vector<std::uint16_t> words;
    auto dword = [&](DWORD value) {
        words.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
        words.push_back(static_cast<std::uint16_t>(value >> 16));
    };
    auto text = [&](const wchar_t* s) {
        for (; *s; ++s)
            words.push_back(static_cast<std::uint16_t>(*s));
        words.push_back(0);
    };
    dword(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    dword(WS_EX_DLGMODALFRAME);
    words.push_back(0);                      // items: made in WM_INITDIALOG
    words.insert(words.end(), {0, 0, 0, 0});  // x, y, cx, cy: set in WM_INITDIALOG
    words.push_back(0);                      // no menu
    words.push_back(0);                      // the dialog class
    text(L"Database Login");
    words.push_back(8);
    text(L"MS Shell Dlg");
    return words;
}

SIZE TextSize(HWND window, HFONT font, const wchar_t* text, bool prefix)
{
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | (prefix ? 0 : DT_NOPREFIX));
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

HWND Child(HWND dialog, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle, int id, int x, int y,
           int w, int h, HFONT font)
{
    HWND child = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

void Build(HWND dialog, const LoginState& state)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    constexpr int margin = 8;
    constexpr int padding = 10;
    constexpr int gap = 6;

    const SIZE databaseCaption = TextSize(dialog, font, L"Database:", false);
    const SIZE userCaption = TextSize(dialog, font, L"&User Name:", true);
    const SIZE passwordCaption = TextSize(dialog, font, L"&Password:", true);
    const SIZE name = TextSize(dialog, font, Wide(*state.databaseName), false);
    const int labelColumn = int(std::max({databaseCaption.cx, userCaption.cx, passwordCaption.cx}));
    const int labelHeight = int(std::max(databaseCaption.cy, name.cy));
    const int editHeight = labelHeight + 8;
    const int editWidth = std::max(140, int(TextSize(dialog, font, L"x", false).cx) * 22);
    const int fieldLeft = padding + labelColumn + gap;

    const int panelWidth = fieldLeft + editWidth + padding;
    const int databaseTop = padding;
    const int userTop = databaseTop + labelHeight + gap + 2;
    const int passwordTop = userTop + editHeight + gap;
    const int panelHeight = passwordTop + editHeight + padding;
    const int labelOffset = (editHeight - labelHeight) / 2;
    const int buttonWidth = 75;
    const int buttonHeight = 25;
    const int buttonTop = margin + panelHeight + gap + 2;
    const int right = margin + panelWidth;

    // The z-order is the tab order: OK, Cancel, then the user name and the
    // password, each label just before its edit so that its mnemonic leads there.
    Child(dialog, L"BUTTON", L"&OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, IDOK, right - 2 * buttonWidth - gap,
                    buttonTop, buttonWidth, buttonHeight, font);
    Child(dialog, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, IDCANCEL, right - buttonWidth, buttonTop,
          buttonWidth, buttonHeight, font);
    // The panel's children lie inside its border; the panel's client area is
    // what the database name is fitted to.
    const int inner = GetSystemMetrics(SM_CXEDGE);
    const int panelClient = panelWidth - 2 * inner;
    Child(dialog, L"STATIC", L"Database:", SS_LEFT | SS_NOPREFIX, 0, kDatabaseLabel, margin + padding,
          margin + databaseTop, labelColumn, labelHeight, font);
    const int nameLeft = fieldLeft - inner;
    const int nameWidth = core::FittedLabelWidth(nameLeft, name.cx, panelClient);
    Child(dialog, L"STATIC", Wide(*state.databaseName), SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, kDatabaseName,
          margin + inner + nameLeft, margin + databaseTop, nameWidth, labelHeight, font);
    Child(dialog, L"STATIC", L"&User Name:", SS_LEFT, 0, kUserNameLabel, margin + padding,
          margin + userTop + labelOffset, labelColumn, labelHeight, font);
    HWND user = Child(dialog, L"EDIT", Wide(state.userName), WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                      kUserName, margin + fieldLeft, margin + userTop, editWidth, editHeight, font);
    Child(dialog, L"STATIC", L"&Password:", SS_LEFT, 0, kPasswordLabel, margin + padding,
          margin + passwordTop + labelOffset, labelColumn, labelHeight, font);
    HWND password = Child(dialog, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE,
                          kPassword, margin + fieldLeft, margin + passwordTop, editWidth, editHeight, font);
    // Last in the z-order, so it is painted under the labels and edits.
    Child(dialog, L"STATIC", L"", SS_ETCHEDFRAME, 0, kPanel, margin, margin, panelWidth, panelHeight, font);

    SendMessageW(user, EM_SETLIMITTEXT, kMaxLength, 0);
    SendMessageW(password, EM_SETLIMITTEXT, kMaxLength, 0);
    SendMessageW(password, EM_SETPASSWORDCHAR, L'*', 0);
    EnableWindow(user, !state.userNameReadOnly);

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    RECT outer{0, 0, right + margin, buttonTop + buttonHeight + margin};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceCentred(dialog, core::Placement::Dialog);

    HWND focus = core::InitialLoginFocus(state.userNameReadOnly, state.userName) == core::LoginField::UserName
                     ? user
                     : password;
    SetFocus(focus);
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return static_cast<INT_PTR>(Guarded([&]() -> LRESULT {
        switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            Build(dialog, *reinterpret_cast<LoginState*>(lParam));
            return FALSE;  // the focus is set
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE)
                NoteActivated(dialog);
            return FALSE;
        case WM_COMMAND: {
            auto* state = reinterpret_cast<LoginState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            if (LOWORD(wParam) == IDOK && state) {
                state->userName = WindowText(GetDlgItem(dialog, kUserName));
                state->password = WindowText(GetDlgItem(dialog, kPassword));
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
        }
    }));
}

}  // namespace

bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly)
{
    LoginState state{&databaseName, userName, {}, userNameReadOnly};
    const std::vector<std::uint16_t> words = DialogTemplate();
    HWND owner = ApplicationModalOwner(Application ? Application->MainForm() : nullptr);
    INT_PTR result = 0;
    {
        ModalScope scope(owner);
        result = DialogBoxIndirectParamW(Instance(), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                                         &Procedure, reinterpret_cast<LPARAM>(&state));
    }
    const bool accepted = result == IDOK;
    if (accepted) {
        userName = state.userName;
        password = state.password;
    }
    // The entered password must not outlive the dialog in this copy.
    for (char16_t& c : state.password)
        c = u'\0';
    return accepted;
}

}  // namespace shell::backend
