// The frame the window manager will draw (its frame extents), and placement by it.
#include "shell/qt/frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>

namespace shell::qt {
namespace {

// How long a window manager may take to answer the request; only paid when
// one runs and says it answers such requests.
constexpr auto AnswerTime = std::chrono::milliseconds(300);
constexpr auto PollInterval = std::chrono::milliseconds(2);

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

Reply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                         xcb_atom_t type, uint32_t length)
{
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, length), nullptr));
}

// What the window manager offers, asked once per process: the atoms in one
// round trip, then whether a manager runs, and only then what it supports.
struct Manager {
    xcb_atom_t extents = XCB_ATOM_NONE;
    xcb_atom_t request = XCB_ATOM_NONE;
    bool answersRequests = false;
};

Manager AskManager(xcb_connection_t* connection, xcb_window_t root)
{
    static const char* const names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_FRAME_EXTENTS",
                                        "_NET_REQUEST_FRAME_EXTENTS"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)] = {};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    Manager manager{atoms[2], atoms[3], false};
    const auto check = Property(connection, root, atoms[0], XCB_ATOM_WINDOW, 1);
    if (!check || xcb_get_property_value_length(check.get()) < 4)
        return manager;
    const auto supported = Property(connection, root, atoms[1], XCB_ATOM_ATOM, 4096);
    if (!supported)
        return manager;
    const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    manager.answersRequests = std::find(list, list + count, manager.request) != list + count;
    return manager;
}

bool ReadExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents, uint32_t (&out)[4])
{
    const auto reply = Property(connection, window, extents, XCB_ATOM_CARDINAL, 4);
    if (!reply || xcb_get_property_value_length(reply.get()) < 16)
        return false;
    std::memcpy(out, xcb_get_property_value(reply.get()), sizeof out);
    return true;
}

}  // namespace

QMargins ExpectedFrameMargins(QWidget& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    // A window manager starts before the programs it manages; once is enough.
    static const Manager manager = AskManager(connection, screen->root);
    if (!manager.answersRequests)
        return {};
    const xcb_window_t root = screen->root;
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t extents = manager.extents;
    const xcb_atom_t request = manager.request;

    uint32_t frame[4] = {};  // left, right, top, bottom
    if (!ReadExtents(connection, id, extents, frame)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = request;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        const auto deadline = std::chrono::steady_clock::now() + AnswerTime;
        while (!ReadExtents(connection, id, extents, frame)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return {};
            std::this_thread::sleep_for(PollInterval);
        }
    }
    const qreal ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1.0;
    auto scaled = [ratio](uint32_t v) { return qRound(v / ratio); };
    return QMargins(scaled(frame[0]), scaled(frame[2]), scaled(frame[1]), scaled(frame[3]));
}

void PlaceCentred(QWidget& window, core::Placement placement)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    auto rect = [](const QRect& r) { return core::Rect{r.x(), r.y(), r.width(), r.height()}; };
    const QRect desktop = screen->virtualGeometry();
    const core::ScreenAreas areas{rect(screen->geometry()), rect(screen->availableGeometry()), {desktop.x(), desktop.y()}};
    const QMargins frame = ExpectedFrameMargins(window);
    const QSize outer = window.size().grownBy(frame);
    const core::Point origin = core::CentredOrigin(placement, areas, outer.width(), outer.height());
    // setGeometry places the client area itself, wherever the frame goes.
    window.setGeometry(QRect(QPoint(origin.x + frame.left(), origin.y + frame.top()), window.size()));
}

}  // namespace shell::qt
