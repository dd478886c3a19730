// WM_NAME rewritten after the toolkit writes it, for every top-level window.
#include "shell/qt/x11_window_name.h"

#include "runtime/compound_text.h"
#include "shell/qt/x11.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <string>

namespace shell::qt {
namespace {

void WriteName(xcb_connection_t* connection, xcb_window_t window)
{
    const runtime::X11Text name = runtime::ToX11Text(runtime::FromUtf8(NetWmName(connection, window)));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        name.latin1 ? xcb_atom_t{XCB_ATOM_STRING} : Atom(connection, "COMPOUND_TEXT"), 8,
                        static_cast<uint32_t>(name.bytes.size()), name.bytes.data());
}

// The show event comes after the native window exists and before it is
// mapped; a title change after the toolkit has written the new one.
class Writer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
            auto* widget = qobject_cast<QWidget*>(watched);
            xcb_connection_t* connection = X11Connection();
            if (widget && widget->isWindow() && widget->testAttribute(Qt::WA_WState_Created) && connection)
                WriteName(connection, static_cast<xcb_window_t>(widget->winId()));
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void WriteLegacyWindowNames()
{
    if (X11Connection())
        qApp->installEventFilter(new Writer(qApp));
}

}  // namespace shell::qt
