// Where top-level windows go on the primary monitor: its work area, and a
// window shown with its whole frame centred, placed once, where it first appears.
#pragma once

#include "shell/core.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

namespace shell::qt {

// The primary monitor less panels and taskbars in device-independent pixels:
// _NET_WORKAREA within the monitor's bounds on X11, on one monitor or several
// (the toolkit's own value ignores it where there are several).
QRect PrimaryWorkArea();

enum class CentreIn { Monitor, WorkArea };

// Starts learning the frame of a main form where the window manager will
// not tell it (see ShowCentred), while the program builds its first window;
// KeepLearningFrames goes on once the manager may have answered.
void StartLearningFrames();
void KeepLearningFrames();

// Shows the window, not yet shown, with its frame centred in the primary
// monitor (never left of or above the desktop's top-left corner) or in its
// work area (never left of or above the work area's). On X11 the frame is
// taken from the window manager's answer to a request for it if that comes
// within a few milliseconds, or where the manager takes no request or answers
// "no frame", from a window of ours that it frames unseen; else the window
// manager centres the frame itself by the window's gravity. Elsewhere it is
// shown where it was placed.
void ShowCentred(QWidget& window, CentreIn area);

// Places a top-level window, not yet shown, by the placement rule on the
// primary screen, where there is no X11; on X11 ShowCentred places it.
void PlaceCentred(QWidget& window, core::Placement placement);

}  // namespace shell::qt
