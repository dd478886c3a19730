// The primary monitor's work area and centred showing, from X11 properties where the window runs there.
#include "shell/qt/frame.h"

#include "shell/core.h"
#include "shell/qt/x11.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace shell::qt {
namespace {

// The primary monitor in the X server's pixels, and the device pixels per
// device-independent pixel. The toolkit keeps a screen's top-left corner in
// device pixels and scales only its size.
struct Monitor {
    QRect native;
    QPoint desktopTopLeft;
    qreal ratio = 1.0;
};

Monitor PrimaryMonitor(const QScreen& screen)
{
    const qreal ratio = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
    const QRect logical = screen.geometry();
    return {QRect(logical.topLeft(), QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio))),
            screen.virtualGeometry().topLeft(), ratio};
}

// _NET_WORKAREA (one rectangle for the whole desktop, panels of every
// monitor taken off) within the monitor; the monitor itself where no window
// manager sets it or it leaves nothing of the monitor.
QRect NativeWorkArea(xcb_connection_t* connection, const QRect& monitor)
{
    const xcb_window_t root = RootWindow(connection);
    uint32_t desktop = 0;
    ReadCardinals(connection, root, Atom(connection, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, &desktop, 1);
    // Four values a desktop; a manager with many desktops has no more than a few dozen.
    if (desktop > 64)
        desktop = 0;
    uint32_t areas[4 * 65] = {};
    const int got = ReadCardinals(connection, root, Atom(connection, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, areas,
                                  static_cast<int>(4 * (desktop + 1)));
    const uint32_t* area = got >= static_cast<int>(4 * (desktop + 1)) ? areas + 4 * desktop : got >= 4 ? areas : nullptr;
    if (!area)
        return monitor;
    const QRect work = QRect(static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                             static_cast<int>(area[3]))
                           .intersected(monitor);
    return work.isEmpty() ? monitor : work;
}

// The window manager's name, as its check window gives it.
QByteArray ManagerName(xcb_connection_t* connection, xcb_window_t check)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, check, Atom(connection, "_NET_WM_NAME"), Atom(connection, "UTF8_STRING"), 0,
                         64),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Whether a window manager runs that answers _NET_REQUEST_FRAME_EXTENTS,
// asked once per process: a manager starts before the programs it manages.
// fluxbox (1.3) lists the request as supported and never answers it; it
// places a frame by the window's gravity correctly, so it is not asked.
bool ManagerAnswersRequests(xcb_connection_t* connection)
{
    static const bool answers = [connection] {
        const xcb_window_t root = RootWindow(connection);
        uint32_t check = 0;
        if (ReadCardinals(connection, root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, &check,
                          1) < 1)
            return false;
        if (ManagerName(connection, check) == "Fluxbox")
            return false;
        const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
        uint32_t supported[1024] = {};
        const int count = ReadCardinals(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM,
                                        supported, 1024);
        return std::find(supported, supported + count, request) != supported + count;
    }();
    return answers;
}

void RequestFrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(connection, 0, RootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// How long an answer to the request may take. It is a cap, not a wait: every
// manager that answers does so within a few milliseconds (0.4-7 ms measured),
// and only a loaded machine takes longer; then waiting is better than placing
// without the frame, which IceWM and openbox get wrong by the title bar's
// height. fluxbox, which says it answers and never does, is not asked.
constexpr auto AnswerTime = std::chrono::milliseconds(100);

// left, right, top, bottom, as the manager set them, or none yet.
std::optional<QMargins> FrameExtents(xcb_connection_t* connection, xcb_window_t window)
{
    uint32_t frame[4] = {};
    if (ReadCardinals(connection, window, Atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, frame, 4) < 4)
        return std::nullopt;
    return QMargins(static_cast<int>(frame[0]), static_cast<int>(frame[2]), static_cast<int>(frame[1]),
                    static_cast<int>(frame[3]));
}

constexpr uint32_t HintUserPosition = 1;
constexpr uint32_t HintProgramPosition = 4;
constexpr uint32_t HintBaseSize = 256;
constexpr uint32_t HintWinGravity = 512;
constexpr uint32_t GravityNorthWest = 1;
constexpr uint32_t GravityCenter = 5;
constexpr uint32_t GravityStatic = 10;
constexpr int NormalHintsLength = 18;  // flags, x, y, ..., win_gravity

// Holds the X server for the few requests between the toolkit's mapping a
// window and our correcting its hints, so the window manager reads them corrected.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* connection) : connection_(connection)
    {
        xcb_grab_server(connection_);
        xcb_flush(connection_);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
    ~ServerGrab()
    {
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

void SetGravity(xcb_connection_t* connection, xcb_window_t window, uint32_t gravity, QPoint origin)
{
    uint32_t hints[NormalHintsLength] = {};
    ReadCardinals(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints, NormalHintsLength);
    hints[0] |= HintUserPosition | HintProgramPosition | HintWinGravity;
    hints[1] = static_cast<uint32_t>(origin.x());
    hints[2] = static_cast<uint32_t>(origin.y());
    hints[17] = gravity;
    // The toolkit, when it scales, gives a negative base size, which a
    // manager that honours it (fluxbox) turns into a window 65534 pixels wide.
    if (static_cast<int32_t>(hints[15]) < 0 || static_cast<int32_t>(hints[16]) < 0)
        hints[0] &= ~HintBaseSize;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, NormalHintsLength, hints);
}

}  // namespace

QRect PrimaryWorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return screen->availableGeometry();
    const Monitor monitor = PrimaryMonitor(*screen);
    const QRect work = NativeWorkArea(connection, monitor.native);
    // Back to device-independent pixels, rounded inwards.
    const QPoint origin = monitor.native.topLeft();
    const int left = origin.x() + static_cast<int>(std::ceil((work.left() - origin.x()) / monitor.ratio));
    const int top = origin.y() + static_cast<int>(std::ceil((work.top() - origin.y()) / monitor.ratio));
    const int right = origin.x() + static_cast<int>(std::floor((work.x() + work.width() - origin.x()) / monitor.ratio));
    const int bottom = origin.y() + static_cast<int>(std::floor((work.y() + work.height() - origin.y()) / monitor.ratio));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void ShowCentred(QWidget& window, CentreIn where)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    xcb_connection_t* connection = X11Connection();
    if (!screen || !connection) {
        // Where it was placed by its client area: Wayland places windows itself.
        window.show();
        return;
    }
    // Asked first, so that the manager answers while the rest is worked out.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const bool asked = ManagerAnswersRequests(connection);
    if (asked)
        RequestFrameExtents(connection, id);
    const Monitor monitor = PrimaryMonitor(*screen);
    const QRect area = where == CentreIn::WorkArea ? NativeWorkArea(connection, monitor.native) : monitor.native;
    const QPoint floor = where == CentreIn::WorkArea ? area.topLeft() : monitor.desktopTopLeft;
    const QSize size(qRound(window.width() * monitor.ratio), qRound(window.height() * monitor.ratio));
    std::optional<QMargins> frame = FrameExtents(connection, id);
    for (const auto deadline = std::chrono::steady_clock::now() + AnswerTime;
         asked && !frame && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
        frame = FrameExtents(connection, id);
    }
    // With the frame known, the client goes where the frame's corner puts it
    // and stays there (static gravity). Else the client is centred and, with
    // centre gravity, the manager puts the frame's centre where the client's
    // is; a window larger than the area has its frame's corner put there.
    const QSize outer = frame ? size.grownBy(*frame) : size;
    const core::Rect areaRect{area.x(), area.y(), area.width(), area.height()};
    const core::Point origin =
        core::CentredOrigin(where == CentreIn::WorkArea ? core::Placement::Dialog : core::Placement::MainForm,
                            core::ScreenAreas{areaRect, areaRect, {floor.x(), floor.y()}}, outer.width(), outer.height());
    const bool fits = outer.width() <= area.width() && outer.height() <= area.height();
    const QPoint native = frame ? QPoint(origin.x + frame->left(), origin.y + frame->top()) : QPoint(origin.x, origin.y);
    const uint32_t gravity = frame ? GravityStatic : fits ? GravityCenter : GravityNorthWest;
    const QPoint logical = monitor.native.topLeft() + (native - monitor.native.topLeft()) / monitor.ratio;
    // The same in the widget and its native window, so that showing does not
    // set it again over the exact position below.
    window.setGeometry(QRect(logical, window.size()));
    window.windowHandle()->setGeometry(QRect(logical, window.size()));
    const uint32_t position[] = {static_cast<uint32_t>(native.x()), static_cast<uint32_t>(native.y())};
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    const ServerGrab grab(connection);
    window.show();
    SetGravity(connection, id, gravity, native);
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

}  // namespace shell::qt
