// What a toolkit backend provides to the toolkit-neutral shell. Exactly one
// backend is linked into a program.
#pragma once

#include "shell/shell.h"

#include <memory>
#include <vector>

namespace shell {

class FormPeer {
public:
    virtual ~FormPeer();
    virtual WindowHandle Handle() const = 0;
};

namespace backend {

// Which windows a modal box or dialog disables while it is up: every other
// visible, enabled window of the program, or its owner alone.
enum class Disable { AllOtherWindows, OwnerOnly };

void InitializeToolkit(int& argc, char** argv);
void ShutdownToolkit();

// Builds the native window and its controls from the description. Clicks are
// delivered through TApplication::Dispatch.
std::unique_ptr<FormPeer> CreateFormPeer(Form& form, const FormSpec& spec,
                                         std::vector<std::unique_ptr<TControl>>& controls);

// Places the main form (centred) and shows it in the process's requested show state.
void ShowMainForm(Form& mainForm);

// Shows the main form and runs the message loop until it is closed.
void RunMainForm(Form& mainForm);

// Owned by the active window, else the most recently active pop-up, else the
// main window; every other visible, enabled window is disabled meanwhile.
int ApplicationMessageBox(const String& text, const String& caption, unsigned flags, Form* mainForm);

int WindowMessageBox(WindowHandle owner, const String& text, const String& caption, unsigned flags);

void CancelMouseCapture();

// Full path of the running executable.
String ExecutablePath();

bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly);

}  // namespace backend
}  // namespace shell
