// The toolkit-neutral application object and the launch context.
#include "shell/backend.h"
#include "shell/core.h"

#include "runtime/exceptions.h"

namespace shell {

// Runs the program's forms through the backend functions, without touching the toolkit itself.
// Runtime starts the toolkit, creates the application object and publishes it in Application;
// Adopt then takes over each form, builds its window and binds its controls, and Run shows the
// main form. Exceptions from building a form or from a handler called by Dispatch end in
// ShowException, which turns them into a message box.
TApplication* Application = nullptr;

Component::~Component() = default;
ControlPeer::~ControlPeer() = default;
FormPeer::~FormPeer() = default;

TControl::TControl(std::string name, std::unique_ptr<ControlPeer> peer)
    : Component(std::move(name)), peer_(std::move(peer))
{
}

TControl::~TControl() = default;

std::unique_ptr<TControl> MakeControl(ControlKind kind, std::string name, std::unique_ptr<ControlPeer> peer)
{
    if (kind == ControlKind::Edit)
        return std::make_unique<TEdit>(std::move(name), std::move(peer));
    return std::make_unique<TButton>(std::move(name), std::move(peer));
}

Form::Form() : Component("Form1") { }

Form::~Form()
{
    // Controls refer to native children of the window; drop them first.
    controls_.clear();
    peer_.reset();
}

WindowHandle Form::Handle() const { return peer_ ? peer_->Handle() : nullptr; }

TControl* Form::FindControl(std::string_view name) const
{
    for (const auto& control : controls_)
        if (control->Name() == name)
            return control.get();
    return nullptr;
}

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    // Popping from the back destroys the forms in reverse order of adoption, so the main form goes
    // last.
    while (!forms_.empty())
        forms_.pop_back();
}

void TApplication::Initialize() { }

bool TApplication::Adopt(std::unique_ptr<Form> form, const FormSpec& spec)
{
    // Stays valid after the move below: only the owning pointer moves, not the form.
    Form& adopted = *form;
    forms_.push_back(std::move(form));
    try {
        adopted.peer_ = backend::CreateFormPeer(adopted, spec, adopted.controls_);
    } catch (...) {
        // Must run inside the catch block, where std::current_exception still has the error.
        // mainForm_ never points at the failed form, so dropping it next leaves no dangling
        // pointer.
        HandleException();
        forms_.pop_back();
        return false;
    }
    // Fields are bound before onCreate runs, so that handler can already use them. A name that
    // matches no control leaves its field untouched.
    for (std::size_t i = 0; i < spec.controls.size(); ++i)
        if (spec.controls[i].field)
            if (TControl* control = adopted.FindControl(spec.controls[i].name))
                spec.controls[i].field(adopted, *control);
    // Set before onCreate, so that a message box opened there already has a main form to fall back
    // on as owner.
    if (!mainForm_)
        mainForm_ = &adopted;
    // An exception in onCreate is shown by Dispatch and goes no further: the form stays adopted
    // and the result is still true.
    if (spec.onCreate)
        Dispatch(spec.onCreate, adopted, adopted);
    return true;
}

void TApplication::Run()
{
    // Without an adopted form there is no message loop, and Run returns at once.
    if (mainForm_)
        backend::RunMainForm(*mainForm_);
}

int TApplication::ShowMessageBox(const String& text, const String& caption, unsigned flags)
{
    return backend::ApplicationMessageBox(text, caption, flags, mainForm_);
}

String TApplication::Title() const { return core::TitleFromExecutablePath(backend::ExecutablePath()); }

void TApplication::HandleException() { ShowException(std::current_exception()); }

void TApplication::ShowException(std::exception_ptr error)
{
    // A grab left by the interrupted handler would keep mouse or keyboard input from the box.
    backend::CancelMouseCapture();
    ShowMessageBox(core::WithFinalFullStop(runtime::InnermostMessage(error)), Title(), MbOk | MbIconError);
}

void TApplication::Dispatch(const Binding& binding, Form& form, Component& sender)
{
    if (!binding)
        return;
    try {
        binding.handler(form, sender);
    } catch (...) {
        HandleException();
    }
}

Runtime::Runtime(int& argc, char** argv)
{
    backend::InitializeToolkit(argc, argv);
    application_ = std::make_unique<TApplication>();
    Application = application_.get();
}

Runtime::~Runtime()
{
    // The forms own native windows, so they must go while the toolkit is still up.
    application_.reset();
    Application = nullptr;
    backend::ShutdownToolkit();
}

int MessageBoxW(WindowHandle owner, const String& text, const String& caption, unsigned flags)
{
    return backend::WindowMessageBox(owner, text, caption, flags);
}

bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly)
{
    return backend::LoginDialogEx(databaseName, userName, password, userNameReadOnly);
}

bool LoginDialog(const String& databaseName, String& userName, String& password)
{
    return LoginDialogEx(databaseName, userName, password, false);
}

}  // namespace shell
