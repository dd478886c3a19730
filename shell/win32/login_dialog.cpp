// The database login dialog (Win32): a fixed-size modal dialog that asks for a
// user name and password for a named database. An in-memory template without
// items; its controls are laid out from the dialog font so that the database
// name can be fitted to the panel.
#include "shell/win32/login_dialog.h"

#include "shell/backend.h"
#include "shell/core.h"
#include "shell/win32/base_window.h"
#include "shell/win32/common_controls.h"
#include "shell/win32/convert.h"
#include "shell/win32/frame.h"
#include "shell/win32/last_error.h"
#include "shell/win32/modal.h"
#include "shell/win32/window_class.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace shell::win32 {
namespace {
const wchar_t* dialogClassForTesting = nullptr;
const wchar_t* editClassForTesting = nullptr;
}  // namespace

void UseLoginClassesForTesting(const wchar_t* dialogClass, const wchar_t* editClass)
{
    dialogClassForTesting = dialogClass;
    editClassForTesting = editClass;
}

}  // namespace shell::win32

namespace shell::backend {
namespace {

using namespace win32;

constexpr int MaxLength = 31;

enum ControlId : int {
    PanelId = 200,
    DatabaseCaptionId,
    DatabaseNameId,
    UserNameLabelId,
    UserNameId,
    PasswordLabelId,
    PasswordId,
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
    words.push_back(0);  // items: made in WM_INITDIALOG
    words.insert(words.end(), {0, 0, 0, 0});  // x, y, cx, cy: set in WM_INITDIALOG
    words.push_back(0);  // no menu
    if (dialogClassForTesting)
        text(dialogClassForTesting);
    else
        words.push_back(0);  // the dialog class
    text(L"Database Login");
    words.push_back(8);
    text(L"MS Shell Dlg");
    return words;
}

class LoginDialog : public BaseWindow {
public:
    LoginDialog(const String& databaseName, const String& userName, bool userNameReadOnly)
        : databaseName_(databaseName), userName_(userName), userNameReadOnly_(userNameReadOnly)
    {
    }
    ~LoginDialog() override
    {
        // The entered password must not outlive the dialog in this copy.
        std::fill(password_.begin(), password_.end(), u'\0');
    }

    // Runs the dialog; true when it was closed with OK.
    bool Run(HWND owner);

    const String& UserName() const { return userName_; }
    const String& Password() const { return password_; }

protected:
    std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    SIZE TextSize(const wchar_t* text, bool prefix) const;
    HWND AddChild(const wchar_t* windowClass, const wchar_t* text, DWORD style, DWORD exStyle, int id, const Bounds& b);
    // Builds the dialog; a failure ends it, and Run raises it.
    void OnInitDialog();
    void Build();
    core::LoginMeasures Measure() const;
    void OnActivate(WPARAM wParam);
    std::optional<LRESULT> OnCommand(WPARAM wParam);

    const String& databaseName_;
    String userName_;
    String password_;
    bool userNameReadOnly_;
    HFONT font_ = nullptr;
    // A failure while the dialog builds itself ends it and is raised by Run.
    std::exception_ptr initFailure_;
};

bool LoginDialog::Run(HWND owner)
{
    InitializeCommonControls();
    const std::vector<std::uint16_t> words = DialogTemplate();
    DisabledWindows disabled(owner);
    const INT_PTR result = RunDialog(*reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner);
    if (initFailure_)
        std::rethrow_exception(initFailure_);
    return result == IDOK;
}

SIZE LoginDialog::TextSize(const wchar_t* text, bool prefix) const
{
    HDC dc = GetDC(Window());
    HGDIOBJ old = SelectObject(dc, font_);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | (prefix ? 0 : DT_NOPREFIX));
    SelectObject(dc, old);
    ReleaseDC(Window(), dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

HWND LoginDialog::AddChild(const wchar_t* windowClass, const wchar_t* text, DWORD style, DWORD exStyle, int id,
                           const Bounds& b)
{
    HWND child =
        CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, b.left, b.top, b.width, b.height,
                        Window(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    if (!child)
        ThrowLastError(u"The login dialog's controls could not be created");
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return child;
}

void LoginDialog::OnInitDialog()
{
    try {
        Build();
    } catch (...) {
        // Not shown half built: the caller's handler gets the failure.
        initFailure_ = std::current_exception();
        EndDialog(Window(), IDCANCEL);
    }
}

core::LoginMeasures LoginDialog::Measure() const
{
    const SIZE databaseCaption = TextSize(L"Database:", false);
    const SIZE userCaption = TextSize(L"&User Name:", true);
    const SIZE passwordCaption = TextSize(L"&Password:", true);
    const SIZE name = TextSize(ToWide(databaseName_), false);
    core::LoginMeasures measures;
    measures.labelColumn = int(std::max({databaseCaption.cx, userCaption.cx, passwordCaption.cx}));
    measures.labelHeight = int(std::max(databaseCaption.cy, name.cy));
    measures.editHeight = measures.labelHeight + 8;
    measures.averageCharWidth = int(TextSize(L"x", false).cx);
    measures.nameWidth = int(name.cx);
    measures.panelBorder = GetSystemMetrics(SM_CXEDGE);
    // The buttons' natural size, as the Qt backend measures it: the 75 x 25
    // of 96 pixels an inch at the screen's resolution, wider where a caption
    // and its margins need it.
    HDC dc = GetDC(Window());
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(Window(), dc);
    const SIZE okCaption = TextSize(L"&OK", true);
    const SIZE cancelCaption = TextSize(L"Cancel", false);
    measures.buttonWidth = std::max<int>(MulDiv(75, ppi, 96),
                                         int(std::max(okCaption.cx, cancelCaption.cx)) + 4 * measures.averageCharWidth);
    measures.buttonHeight = std::max<int>(MulDiv(25, ppi, 96), int(okCaption.cy) + 8);
    return measures;
}

void LoginDialog::Build()
{
    font_ = reinterpret_cast<HFONT>(SendMessageW(Window(), WM_GETFONT, 0, 0));
    const core::LoginLayout layout = core::LayOutLoginDialog(Measure());

    // The panel's children are the dialog's, placed over the panel.
    auto inPanel = [&](const Bounds& b) {
        return Bounds{layout.panel.left + b.left, layout.panel.top + b.top, b.width, b.height};
    };
    // The z-order is the tab order: OK, Cancel, then the user name and the
    // password, each label just before its edit so that its mnemonic leads there.
    AddChild(L"BUTTON", L"&OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, IDOK, layout.ok);
    AddChild(L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0, IDCANCEL, layout.cancel);
    AddChild(L"STATIC", L"Database:", SS_LEFT | SS_NOPREFIX, 0, DatabaseCaptionId, inPanel(layout.databaseCaption));
    AddChild(L"STATIC", ToWide(databaseName_), SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, DatabaseNameId,
             inPanel(layout.databaseName));
    AddChild(L"STATIC", L"&User Name:", SS_LEFT, 0, UserNameLabelId, inPanel(layout.userNameLabel));
    const wchar_t* editClass = editClassForTesting ? editClassForTesting : L"EDIT";
    HWND user = AddChild(editClass, ToWide(userName_), WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, UserNameId,
                         inPanel(layout.userName));
    AddChild(L"STATIC", L"&Password:", SS_LEFT, 0, PasswordLabelId, inPanel(layout.passwordLabel));
    HWND password = AddChild(editClass, L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE, PasswordId,
                             inPanel(layout.password));
    // Last in the z-order, so it is painted under the labels and edits.
    AddChild(L"STATIC", L"", SS_ETCHEDFRAME, 0, PanelId, layout.panel);

    SendMessageW(user, EM_SETLIMITTEXT, MaxLength, 0);
    SendMessageW(password, EM_SETLIMITTEXT, MaxLength, 0);
    SendMessageW(password, EM_SETPASSWORDCHAR, L'*', 0);
    EnableWindow(user, !userNameReadOnly_);

    const SIZE outer = OuterSize(static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_STYLE)),
                                 static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_EXSTYLE)), layout.clientWidth,
                                 layout.clientHeight);
    SetWindowPos(Window(), nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceCentred(Window(), core::Placement::Dialog);

    switch (core::InitialLoginFocus(userNameReadOnly_, userName_)) {
    case core::LoginField::UserName:
        SetFocus(user);
        break;
    case core::LoginField::Password:
        SetFocus(password);
        break;
    }
}

void LoginDialog::OnActivate(WPARAM wParam)
{
    if (LOWORD(wParam) != WA_INACTIVE)
        NoteActivated(Window());
}

std::optional<LRESULT> LoginDialog::OnCommand(WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case IDOK:
        userName_ = WindowText(GetDlgItem(Window(), UserNameId));
        password_ = WindowText(GetDlgItem(Window(), PasswordId));
        EndDialog(Window(), IDOK);
        return TRUE;
    case IDCANCEL:
        EndDialog(Window(), IDCANCEL);
        return TRUE;
    default:
        return std::nullopt;
    }
}

std::optional<LRESULT> LoginDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        return FALSE;  // the focus is set
    case WM_ACTIVATE:
        OnActivate(wParam);
        return std::nullopt;
    case WM_COMMAND:
        return OnCommand(wParam);
    default:
        return std::nullopt;
    }
}

}  // namespace

bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly)
{
    LoginDialog dialog(databaseName, userName, userNameReadOnly);
    if (!dialog.Run(ApplicationModalOwner(Application ? Application->MainForm() : nullptr)))
        return false;
    userName = dialog.UserName();
    password = dialog.Password();
    return true;
}

}  // namespace shell::backend
