// The Qt widget behind a shell window handle, for the backend and its tests.
#pragma once

#include "shell/shell.h"

#include <QWidget>

namespace shell::qt {

inline QWidget* WindowOf(WindowHandle handle) { return reinterpret_cast<QWidget*>(handle); }

inline WindowHandle HandleOf(QWidget* widget) { return reinterpret_cast<WindowHandle>(widget); }

inline QWidget* WindowOf(const Form& form) { return WindowOf(form.Handle()); }

}  // namespace shell::qt
