// Running a modal window the way the shell's boxes and dialogs all do.
#pragma once

#include "shell/backend.h"
#include "shell/core.h"

#include <QDialog>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace shell::qt {

// Keeps the most recently active window of the program; the toolkit's
// signal of a new focus window calls it.
void NoteActivated(QWindow* window);

// The active window, else the most recently active one still shown, else the
// main form.
QWidget* ApplicationModalOwner(const Form* mainForm);

// Shows the dialog modally with the owner as its transient parent (never its
// parent: a disabled parent would disable the dialog with it). The windows
// named by what are disabled while it is up and re-enabled afterwards, and the
// owner is active again, with the keyboard focus on the control that had it.
// The dialog is shown by the placement rule, or without one where the toolkit
// puts it (over its owner). Returns the dialog's result.
int RunModal(QDialog& dialog, QWidget* owner, backend::Disable what,
             std::optional<core::Placement> placement = std::nullopt);

}  // namespace shell::qt
