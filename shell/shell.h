// The application shell as a program sees it: start-up, forms described as
// data, message boxes, the launch context and the exception display.
// Toolkit-neutral: each backend (shell/qt, shell/win32) implements it.
#pragma once

#include "runtime/text.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Written by the IDE's debugger into the process it starts; 0 otherwise.
// Exported in the dynamic symbol table so a debugger finds it in a stripped build.
extern "C" volatile unsigned char debugger_notification_level;

namespace shell {

using runtime::String;

// Win32 values, so flags and results mean the same on every backend.
inline constexpr unsigned MbOk = 0x00000000;
inline constexpr unsigned MbOkCancel = 0x00000001;
inline constexpr unsigned MbAbortRetryIgnore = 0x00000002;
inline constexpr unsigned MbYesNoCancel = 0x00000003;
inline constexpr unsigned MbYesNo = 0x00000004;
inline constexpr unsigned MbRetryCancel = 0x00000005;
inline constexpr unsigned MbIconError = 0x00000010;
inline constexpr unsigned MbIconQuestion = 0x00000020;
inline constexpr unsigned MbIconWarning = 0x00000030;
inline constexpr unsigned MbIconInformation = 0x00000040;
inline constexpr unsigned MbDefButton1 = 0x00000000;
inline constexpr unsigned MbDefButton2 = 0x00000100;
inline constexpr unsigned MbDefButton3 = 0x00000200;
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdAbort = 3;
inline constexpr int IdRetry = 4;
inline constexpr int IdIgnore = 5;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;

// True when the IDE's debugger started this process (the level is non-zero).
bool IsRunFromIde();

class Form;

class Component {
public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    const std::string& Name() const { return name_; }

protected:
    explicit Component(std::string name) : name_(std::move(name)) { }

private:
    std::string name_;
};

// Backends give each control a peer; the control forwards to it.
class ControlPeer {
public:
    virtual ~ControlPeer();
    virtual String Text() const = 0;
    virtual void SetText(const String& text) = 0;
};

class TControl : public Component {
public:
    explicit TControl(std::string name, std::unique_ptr<ControlPeer> peer);
    ~TControl() override;
    String Text() const { return peer_->Text(); }
    void SetText(const String& text) { peer_->SetText(text); }

private:
    std::unique_ptr<ControlPeer> peer_;
};

class TButton : public TControl {
public:
    using TControl::TControl;
};

class TEdit : public TControl {
public:
    using TControl::TControl;
};

// An event handler bound to a form's method.
using EventHandler = void (*)(Form& form, Component& sender);
struct Binding {
    EventHandler handler = nullptr;
    explicit operator bool() const { return handler != nullptr; }
};

// Stores a created control in the form's field of the same name.
using FieldSetter = void (*)(Form& form, TControl& control);

namespace detail {
template <class T>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
    using Type = T;
};
}  // namespace detail

// On<&TForm1::Button1Click>()
template <auto Method>
constexpr Binding On()
{
    using F = typename detail::MemberOf<decltype(Method)>::Class;
    return {[](Form& form, Component& sender) { (static_cast<F&>(form).*Method)(sender); }};
}

// Field<&TForm1::Edit1>()
template <auto Member>
constexpr FieldSetter Field()
{
    using F = typename detail::MemberOf<decltype(Member)>::Class;
    using Pointer = typename detail::MemberOf<decltype(Member)>::Type;
    using Control = std::remove_pointer_t<Pointer>;
    return [](Form& form, TControl& control) { static_cast<F&>(form).*Member = &static_cast<Control&>(control); };
}

enum class FontCharset : unsigned char { Default = 1, ShiftJis = 128 };

struct FontSpec {
    String name{};
    int height = -11;  // negative: character height in pixels at the design PPI
    FontCharset charset = FontCharset::Default;
};

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

enum class ControlKind { Button, Edit };

// A control of the class its kind names, which a form's field of that class
// may point at.
std::unique_ptr<TControl> MakeControl(ControlKind kind, std::string name, std::unique_ptr<ControlPeer> peer);

struct ControlSpec {
    ControlKind kind = ControlKind::Button;
    std::string name{};
    Bounds bounds{};
    String caption{};  // a button's caption or an edit's design-time text
    int tabOrder = 0;
    unsigned anchors = akLeft | akTop;
    std::optional<FontSpec> font{};  // the form's font when absent
    Binding onClick{};
    FieldSetter field = nullptr;
};

enum BorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
// Dialog: a fixed size and no maximize button, whatever the border icons ask.
enum class BorderStyle { Sizeable, Dialog };

// Every form has the button-face colour and is placed as the main form: no
// program needs another choice.
struct FormSpec {
    String caption = u"Form1";
    int clientWidth = 0;
    int clientHeight = 0;
    FontSpec font{};
    bool scaled = true;
    unsigned borderIcons = biSystemMenu;
    BorderStyle borderStyle = BorderStyle::Sizeable;
    // Shown while the client area is smaller than the controls reach, and
    // scrolling them; false: never shown, the controls never scroll.
    bool horizontalScrollBar = true;
    bool verticalScrollBar = true;
    int designPixelsPerInch = 96;
    Binding onCreate{};
    std::vector<ControlSpec> controls{};
};

// Opaque native window: HWND on Win32, the top-level widget on Qt.
struct NativeWindow;
using WindowHandle = NativeWindow*;

class FormPeer;

class Form : public Component {
public:
    ~Form() override;
    WindowHandle Handle() const;
    TControl* FindControl(std::string_view name) const;
    FormPeer* Peer() const { return peer_.get(); }

protected:
    Form();

private:
    friend class TApplication;
    std::vector<std::unique_ptr<TControl>> controls_;
    std::unique_ptr<FormPeer> peer_;
};

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();
    bool MainFormOnTaskBar = false;

    // Creates the form; the first one created becomes the main form. The
    // reference is set before the create handler runs. A form whose window
    // cannot be created is shown on the exception display and dropped; the
    // reference is then null.
    template <class F>
    void CreateForm(F*& reference)
    {
        auto form = std::make_unique<F>();
        reference = form.get();
        if (!Adopt(std::move(form), F::Description()))
            reference = nullptr;
    }

    // Shows the main form and runs the message loop until it is closed.
    void Run();

    int ShowMessageBox(const String& text, const String& caption, unsigned flags = MbOk);

    // The executable's name as the exception display's caption.
    String Title() const;

    // Shows the exception being handled (call from a catch block).
    void HandleException();
    void ShowException(std::exception_ptr error);

    Form* MainForm() const { return mainForm_; }

    // Runs a bound handler; an exception that leaves it goes to HandleException.
    void Dispatch(const Binding& binding, Form& form, Component& sender);

private:
    bool Adopt(std::unique_ptr<Form> form, const FormSpec& spec);

    std::vector<std::unique_ptr<Form>> forms_;
    Form* mainForm_ = nullptr;
};

// Set by Runtime for the life of the program.
extern TApplication* Application;

// The runtime's own start-up and shut-down around the program block; owns the
// toolkit and the application object.
class Runtime {
public:
    Runtime(int& argc, char** argv);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    int ExitCode() const { return 0; }

private:
    std::unique_ptr<TApplication> application_;
};

// A message box owned by the given window; only that window is disabled while it is up.
int MessageBoxW(WindowHandle owner, const String& text, const String& caption, unsigned flags);

// The platform's database login dialog. On OK returns true with the entered
// user name and password; otherwise false with both left as passed in.
bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly);
bool LoginDialog(const String& databaseName, String& userName, String& password);

}  // namespace shell
