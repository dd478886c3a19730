// The message box of the Qt backend, shown the way MessageBoxW shows one.
#pragma once

#include "shell/qt/modal.h"

#include <QFont>
#include <QRect>
#include <QString>

namespace shell::qt {

int ShowMessageBox(QWidget* owner, const String& text, const String& caption, unsigned flags, backend::Disable what);

// What of text a box can lay out within the work area: no more characters and
// no more lines, at the box's narrowest text width, than fit; a cut text ends
// in an ellipsis. Bounded work whatever the text's length.
QString TextFittingBox(const QString& text, const QFont& font, const QRect& workArea);

}  // namespace shell::qt
