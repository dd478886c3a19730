// The X11 requests the Qt backend makes beside the toolkit: atoms, kept for the process, and properties.
#include "shell/qt/x11.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace shell::qt {

xcb_connection_t* X11Connection()
{
    // Null both before the application object exists and on a platform other than X11, so callers
    // test the result.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection)
{
    // The setup data came with the connection and belongs to it: no request is made and nothing is
    // freed. The first screen's root is taken.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    // An atom stays what it is while the server runs: asked once per name.
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto found = known.find(std::string_view(name)); found != known.end())
        return found->second;
    // The 0 lets the server create a name it does not know yet, so a null reply means the request
    // failed.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    // A failure is not remembered, so the next call asks again.
    if (!reply)
        return XCB_ATOM_NONE;
    known.emplace(name, reply->atom);
    return reply->atom;
}

int ReadCardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  uint32_t* out, int count)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, static_cast<uint32_t>(count)), nullptr));
    // A missing property has format 0. Here out stays untouched, so defaults the caller put there
    // survive.
    if (!reply || reply->format != 32)
        return 0;
    // The length is in bytes: three values asked for as four give 12 / 4 = 3. A property of
    // another type comes back empty, giving 0.
    const int got = std::min(count, xcb_get_property_value_length(reply.get()) / 4);
    std::memcpy(out, xcb_get_property_value(reply.get()), static_cast<std::size_t>(got) * 4);
    return got;
}

std::string NetWmName(xcb_connection_t* connection, xcb_window_t window)
{
    // The limit counts 32-bit units, so a name is cut after 262144 bytes.
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, Atom(connection, "_NET_WM_NAME"),
                                                Atom(connection, "UTF8_STRING"), 0, 1 << 16),
                               nullptr));
    if (!reply || reply->format != 8)
        return {};
    // The value has no terminating null, so its length is passed.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace shell::qt
