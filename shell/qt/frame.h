// Where top-level windows go on the primary monitor: its work area, and a
// window placed once, by its whole frame, where it first appears.
#pragma once

#include "shell/core.h"

#include <QRect>
#include <QWidget>

namespace shell::qt {

// The primary monitor less panels and taskbars in device-independent pixels
// (on X11 read from the window manager's properties: see X11WorkArea).
QRect PrimaryWorkArea();

// Places a top-level window, not yet shown, by the placement rule on the
// primary screen, where there is no X11; on X11 ShowCentred places it.
void PlaceCentred(QWidget& window, core::Placement placement);

// Shows the window, not yet shown; on X11 with its frame placed by the rule
// (see ShowCentredOnX11), elsewhere where PlaceCentred put it.
void ShowCentred(QWidget& window, core::Placement placement);

}  // namespace shell::qt
