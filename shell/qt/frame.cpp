// Placement of top-level windows (Qt): the primary monitor's work area, and a
// window placed by the rule, by its frame where the window system is X11.
#include "shell/qt/frame.h"

#include "shell/qt/x11.h"
#include "shell/qt/x11_frame.h"

#include <QGuiApplication>
#include <QScreen>

namespace shell::qt {

QRect PrimaryWorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    if (xcb_connection_t* connection = X11Connection())
        return X11WorkArea(connection, *screen);
    return screen->availableGeometry();
}

void PlaceCentred(QWidget& window, core::Placement placement)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // On X11 ShowCentred places the window itself, frame included.
    if (!screen || X11Connection())
        return;
    auto rect = [](const QRect& r) { return core::Rect{r.x(), r.y(), r.width(), r.height()}; };
    const QRect desktop = screen->virtualGeometry();
    const core::ScreenAreas areas{rect(screen->geometry()), rect(PrimaryWorkArea()), {desktop.x(), desktop.y()}};
    // No frame is known here: the client area is placed as the whole window.
    const core::Point origin = core::CentredOrigin(placement, areas, window.width(), window.height());
    window.setGeometry(QRect(QPoint(origin.x, origin.y), window.size()));
}

void ShowCentred(QWidget& window, core::Placement placement)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    xcb_connection_t* connection = X11Connection();
    if (!screen || !connection) {
        // Where it was placed by its client area: Wayland places windows itself.
        window.show();
        return;
    }
    ShowCentredOnX11(connection, *screen, window, placement);
}

}  // namespace shell::qt
