// Running a modal window the way the shell's boxes and dialogs all do.
#pragma once

#include "shell/shell.h"

#include <QDialog>
#include <QWidget>

namespace shell::qt {

// Keeps track of the most recently active window of the program.
void TrackActiveWindows();

// The active window, else the most recently active one still shown, else the
// main form.
QWidget* ApplicationModalOwner(const Form* mainForm);

enum class Disable { AllOtherWindows, OwnerOnly };

// Shows the dialog modally with the owner as its transient parent (never its
// parent: a disabled parent would disable the dialog with it). The windows
// named by what are disabled while it is up and re-enabled afterwards, and the
// owner is active again. Returns the dialog's result.
int RunModal(QDialog& dialog, QWidget* owner, Disable what);

}  // namespace shell::qt
