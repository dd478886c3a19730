// The X11 connection under the toolkit, and the few requests the backend makes on it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace shell::qt {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The toolkit's connection, or null where the window system is not X11.
xcb_connection_t* X11Connection();

xcb_window_t RootWindow(xcb_connection_t* connection);

xcb_atom_t Atom(xcb_connection_t* connection, const char* name);

// Up to count 32-bit values of a property; fewer where it is shorter or missing.
int ReadCardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  uint32_t* out, int count);

// _NET_WM_NAME as its owner wrote it (UTF-8): a window's title as the
// toolkit formatted it, a window manager's name on its check window.
std::string NetWmName(xcb_connection_t* connection, xcb_window_t window);

}  // namespace shell::qt
