// The application icon: every size in the resource, each decoded when first asked for.
#pragma once

#include <QIcon>

class QWidget;

namespace shell::qt {

// All five sizes; the small ones are decoded once and kept, the 256-pixel
// one only when asked for, and not kept.
QIcon ApplicationIcon();

// Gives a top-level window the application icon and creates its native
// window, to which the window system is given the sizes it shows in title
// bars and task lists, up to 48 pixels.
void SetWindowIcon(QWidget& window);

}  // namespace shell::qt
