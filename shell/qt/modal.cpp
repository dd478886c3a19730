// Running a modal window (Qt): the owner rule, the disabled windows, the keyboard kept.
#include "shell/qt/modal.h"

#include "shell/qt/access.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace shell::qt {
namespace {

QPointer<QWidget> lastActiveWindow;

// Disables windows for the life of a modal window and gives them back afterwards.
class DisabledWindows {
public:
    DisabledWindows() = default;
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;
    ~DisabledWindows()
    {
        for (const QPointer<QWidget>& window : windows_)
            if (window)
                window->setEnabled(true);
    }

    void Disable(QWidget* window)
    {
        if (window && window->isVisible() && window->isEnabled()) {
            window->setEnabled(false);
            windows_.emplace_back(window);
        }
    }

private:
    std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

void TrackActiveWindows()
{
    // Activation, not keyboard focus: a window may hold nothing that takes focus.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* now) {
        if (!now)
            return;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowHandle() == now && !window->isModal())
                lastActiveWindow = window;
    });
}

QWidget* ApplicationModalOwner(const Form* mainForm)
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (lastActiveWindow && lastActiveWindow->isVisible())
        return lastActiveWindow;
    return mainForm ? WidgetOf(*mainForm) : nullptr;
}

int RunModal(QDialog& dialog, QWidget* owner, Disable what)
{
    QPointer<QWidget> ownerWindow = owner ? owner->window() : nullptr;
    dialog.setWindowModality(what == Disable::AllOtherWindows ? Qt::ApplicationModal : Qt::WindowModal);
    dialog.winId();
    if (ownerWindow && ownerWindow->windowHandle())
        dialog.windowHandle()->setTransientParent(ownerWindow->windowHandle());

    int result = QDialog::Rejected;
    {
        DisabledWindows disabled;
        if (what == Disable::AllOtherWindows) {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window != &dialog)
                    disabled.Disable(window);
        } else {
            disabled.Disable(ownerWindow);
        }
        // A window manager activates whatever window is clicked, a disabled
        // one too; the keyboard would then reach no window at all.
        const QMetaObject::Connection keepKeyboard = QObject::connect(
            qApp, &QGuiApplication::focusWindowChanged, &dialog, [&dialog](QWindow* now) {
                if (!now || now == dialog.windowHandle() || !dialog.isVisible() || !dialog.isEnabled())
                    return;
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->windowHandle() == now && !window->isEnabled()) {
                        dialog.activateWindow();
                        dialog.raise();
                        return;
                    }
            });
        result = dialog.exec();
        QObject::disconnect(keepKeyboard);
    }
    if (ownerWindow) {
        ownerWindow->activateWindow();
        ownerWindow->raise();
    }
    return result;
}

}  // namespace shell::qt
