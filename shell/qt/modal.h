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
// Where the toolkit puts a dialog (over its owner), or centred in the primary
// monitor's work area.
enum class Placement { OverOwner, CentredInWorkArea };

// Shows the dialog modally with the owner as its transient parent (never its
// parent: a disabled parent would disable the dialog with it). The windows
// named by what are disabled while it is up and re-enabled afterwards, and the
// owner is active again, with the keyboard focus on the control that had it.
// Returns the dialog's result.
int RunModal(QDialog& dialog, QWidget* owner, Disable what, Placement placement = Placement::OverOwner);

}  // namespace shell::qt
