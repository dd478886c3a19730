// The frame a window manager will draw around a window, known before the
// window is shown, so a window can be placed once by its outer size.
#pragma once

#include "shell/core.h"

#include <QMargins>
#include <QWidget>

namespace shell::qt {

// Left, top, right and bottom frame widths in device-independent pixels;
// empty where no window manager draws frames or none reports them.
QMargins ExpectedFrameMargins(QWidget& window);

// Places a top-level window by the placement rule, by its outer size, on the
// primary screen.
void PlaceCentred(QWidget& window, core::Placement placement);

}  // namespace shell::qt
