// Running a modal window (Qt): the owner rule, the disabled windows, the keyboard kept.
#include "shell/qt/modal.h"

#include "shell/qt/access.h"
#include "shell/qt/frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace shell::qt {
namespace {

QPointer<QWidget> lastActiveWindow;

// Disables windows for the life of a modal window and gives them back
// afterwards, each with the control that had its keyboard focus. Disabling a
// window takes the focus from its controls, and a window manager may activate
// the window again at any moment, before or after it is enabled, so the
// control is given back explicitly, once the window is enabled.
class DisabledWindows {
public:
    DisabledWindows() = default;
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;
    ~DisabledWindows()
    {
        for (const Disabled& entry : windows_)
            if (entry.window)
                entry.window->setEnabled(true);
        for (const Disabled& entry : windows_)
            if (entry.window && entry.focus && entry.focus->window() == entry.window && entry.focus->isEnabled())
                entry.focus->setFocus(Qt::ActiveWindowFocusReason);
    }

    void Disable(QWidget* window)
    {
        if (window && window->isVisible() && window->isEnabled()) {
            QPointer<QWidget> focus = window->focusWidget();
            window->setEnabled(false);
            windows_.push_back({window, focus});
        }
    }

    // The control to give the keyboard back to in the window, if any.
    QWidget* FocusOf(const QWidget* window) const
    {
        for (const Disabled& entry : windows_)
            if (entry.window == window)
                return entry.focus;
        return nullptr;
    }

private:
    struct Disabled {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;
    };
    std::vector<Disabled> windows_;
};

// On Wayland a compositor may give the keyboard to the disabled owner when it
// is clicked and refuse the box's request to take it back (sway marks the box
// "urgent" instead). The keys the owner gets then go to the box, as if it had them.
class KeysToDialog : public QObject {
public:
    explicit KeysToDialog(QDialog& dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
    KeysToDialog(const KeysToDialog&) = delete;
    KeysToDialog& operator=(const KeysToDialog&) = delete;
    ~KeysToDialog() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType() ||
            !dialog_.isVisible() || watched == dialog_.windowHandle())
            return false;
        const QWidget* owner = nullptr;
        for (const QWidget* window : QApplication::topLevelWidgets())
            if (window->windowHandle() == watched)
                owner = window;
        if (!owner || owner->isEnabled())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->type() == QEvent::KeyPress && Mnemonic(*key))
            return true;
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), static_cast<quint16>(key->count()));
        QWidget* target = dialog_.focusWidget() ? dialog_.focusWidget() : &dialog_;
        QApplication::sendEvent(target, &copy);
        return true;
    }

private:
    // The toolkit matches Alt+letter only against the window that has the
    // keyboard, so the dialog's own are matched here, as it would match them.
    bool Mnemonic(const QKeyEvent& key) const
    {
        const Qt::KeyboardModifiers modifiers =
            key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!(modifiers & Qt::AltModifier))
            return false;
        const QKeySequence pressed(QKeyCombination(modifiers, static_cast<Qt::Key>(key.key())));
        for (QLabel* label : dialog_.findChildren<QLabel*>()) {
            QWidget* buddy = label->buddy();
            if (label->isVisible() && buddy && buddy->isEnabled() &&
                QKeySequence::mnemonic(label->text()).matches(pressed) == QKeySequence::ExactMatch) {
                buddy->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
        }
        for (QAbstractButton* button : dialog_.findChildren<QAbstractButton*>())
            if (button->isVisible() && button->isEnabled() &&
                button->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                button->animateClick();
                return true;
            }
        return false;
    }

    QDialog& dialog_;
};

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

void NoteActivated(QWindow* now)
{
    if (!now)
        return;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowHandle() == now && !window->isModal())
            lastActiveWindow = window;
}

QWidget* ApplicationModalOwner(const Form* mainForm)
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (lastActiveWindow && lastActiveWindow->isVisible())
        return lastActiveWindow;
    return mainForm ? WindowOf(*mainForm) : nullptr;
}

int RunModal(QDialog& dialog, QWidget* owner, backend::Disable what, std::optional<core::Placement> placement)
{
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    // On Wayland the toolkit drops the keys of a window a modal one blocks,
    // so there the owner is left unblocked (it is disabled) for its keys to be
    // passed on, and the loop is run here.
    const bool passKeys = OnWayland();
    if (passKeys)
        dialog.setWindowModality(Qt::NonModal);
    else
        dialog.setWindowModality(what == backend::Disable::AllOtherWindows ? Qt::ApplicationModal : Qt::WindowModal);
    dialog.winId();
    if (ownerWindow && ownerWindow->windowHandle())
        dialog.windowHandle()->setTransientParent(ownerWindow->windowHandle());

    int result = QDialog::Rejected;
    QPointer<QWidget> focus;
    {
        DisabledWindows disabled;
        if (what == backend::Disable::AllOtherWindows) {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window != &dialog)
                    disabled.Disable(window);
        } else {
            disabled.Disable(ownerWindow);
        }
        // A window manager activates whatever window is clicked, a disabled
        // one too; the keyboard would then reach no window at all.
        const QMetaObject::Connection keepKeyboard =
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &dialog, [&dialog](QWindow* now) {
                if (!now || now == dialog.windowHandle() || !dialog.isVisible() || !dialog.isEnabled())
                    return;
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->windowHandle() == now && !window->isEnabled()) {
                        dialog.activateWindow();
                        dialog.raise();
                        return;
                    }
            });
        // Shown before the modal loop, which then finds it shown.
        if (placement)
            ShowCentred(dialog, *placement);
        if (passKeys) {
            const KeysToDialog keys(dialog);
            dialog.show();
            QEventLoop loop;
            QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
            if (dialog.isVisible())
                loop.exec(QEventLoop::DialogExec);
            result = dialog.result();
        } else {
            result = dialog.exec();
        }
        QObject::disconnect(keepKeyboard);
        focus = disabled.FocusOf(ownerWindow);
    }
    // Enabled again (above) before it is activated, so that an activation
    // that comes at once finds its control able to take the keyboard.
    if (ownerWindow) {
        ownerWindow->activateWindow();
        ownerWindow->raise();
        if (focus && focus->window() == ownerWindow && focus->isEnabled())
            focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    return result;
}

}  // namespace shell::qt
