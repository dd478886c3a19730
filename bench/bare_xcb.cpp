// The X server's own floor: a bare XCB window that fills itself once exposed.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// Everything is created once, then the loop redraws on demand; requests queue up in the connection
// and go out at each flush.
int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect hands back a connection object even when it fails, so failure shows only through
    // this check.
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // No background: the first damage is our own drawing, as for Qt.
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
    // The values must follow the order of the mask bits, lowest first: back pixmap, then event
    // mask.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 352, 264, 320, 240, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK,
                      values);
    const char title[] = "Form1";
    // The length leaves out the terminating NUL: 5 bytes for "Form1".
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t face[] = {0xF0F0F0};
    xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND, face);
    xcb_map_window(connection, window);
    // Without this flush the map request could stay buffered and the wait below would never see an
    // Expose.
    xcb_flush(connection);
    // Null means the connection broke, the one way out of the loop; each event is the caller's to
    // free.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit marks events sent by another client, so it is masked off before comparing.
        if ((event->response_type & 0x7F) == XCB_EXPOSE) {
            const xcb_rectangle_t all = {0, 0, 320, 240};
            xcb_poly_fill_rectangle(connection, window, gc, 1, &all);
            xcb_flush(connection);
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
