// The window manager's frames on X11: what the running manager does, and a
// window placed by the frame it will draw, learned before the window is shown.
#pragma once

#include "shell/core.h"

#include <QRect>

#include <xcb/xcb.h>

class QScreen;
class QWidget;

namespace shell::qt {

// The primary monitor less panels and taskbars in device-independent pixels:
// _NET_WORKAREA within the monitor's bounds, on one monitor or several (the
// toolkit's own value ignores it where there are several).
QRect X11WorkArea(xcb_connection_t* connection, const QScreen& screen);

// Starts learning the frame of a main form where the window manager will
// not tell it (see ShowCentredOnX11), while the program builds its first
// window; KeepLearningFrames goes on once the manager may have answered.
// Neither does anything where the window system is not X11.
void StartLearningFrames();
void KeepLearningFrames();

// Shows the window, not yet shown, with its frame placed by the rule. The
// frame is taken from the window manager's answer to a request for it if that
// comes within a few milliseconds, or where the manager takes no request or
// answers "no frame", from a window of ours that it frames unseen; else the
// window manager centres the frame itself by the window's gravity.
void ShowCentredOnX11(xcb_connection_t* connection, const QScreen& screen, QWidget& window, core::Placement placement);

}  // namespace shell::qt
