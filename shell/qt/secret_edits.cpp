// Masking the accessibility events of password edits (Qt).
#include "shell/qt/secret_edits.h"

#include <QAccessible>
#include <QLineEdit>

namespace shell::qt {
namespace {

// Qt's line edit reports each inserted or removed stretch of text with the
// text itself, masked or not; any process on the session bus can listen.
bool IsSecret(const QAccessibleEvent& event)
{
    const auto* edit = qobject_cast<const QLineEdit*>(event.object());
    return edit && edit->echoMode() != QLineEdit::Normal;
}

QString Masked(const QString& text) { return QString(text.size(), QLatin1Char('*')); }

void Deliver(QAccessibleEvent* event);

void Filter(QAccessibleEvent* event)
{
    if (!IsSecret(*event)) {
        Deliver(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto& e = *static_cast<QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent masked(e.object(), e.changePosition(), Masked(e.textInserted()));
        Deliver(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto& e = *static_cast<QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(e.object(), e.changePosition(), Masked(e.textRemoved()));
        Deliver(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto& e = *static_cast<QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent masked(e.object(), e.changePosition(), Masked(e.textRemoved()),
                                          Masked(e.textInserted()));
        Deliver(&masked);
        return;
    }
    case QAccessible::ValueChanged: {
        // The value of an edit is its text.
        const auto& e = *static_cast<QAccessibleValueChangeEvent*>(event);
        QAccessibleValueChangeEvent masked(e.object(), Masked(e.value().toString()));
        Deliver(&masked);
        return;
    }
    default:
        Deliver(event);
        return;
    }
}

// Qt offers no way to pass an event on from an update handler but to step
// aside for the one call.
void Deliver(QAccessibleEvent* event)
{
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(Filter);
}

}  // namespace

void MaskSecretTextEvents() { QAccessible::installUpdateHandler(Filter); }

}  // namespace shell::qt
