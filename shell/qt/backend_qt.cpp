// Qt 6 Widgets backend: toolkit start-up, the message loop, message boxes.
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/qt/access.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/convert.h"
#include "shell/qt/form_window.h"
#include "shell/qt/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace shell {
namespace {

// The last net: an exception that a handler let escape is shown here rather
// than unwinding through Qt's event dispatch.
class ShellApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application)
                Application->HandleException();
            return false;
        }
    }
};

std::unique_ptr<ShellApplication> toolkit;

class QtFormPeer : public FormPeer {
public:
    explicit QtFormPeer(std::unique_ptr<qt::FormWindow> window) : window_(std::move(window)) {}
    WindowHandle Handle() const override { return qt::HandleOf(window_.get()); }
    qt::FormWindow& Window() const { return *window_; }

private:
    std::unique_ptr<qt::FormWindow> window_;
};

void InstallFontSubstitutes()
{
    // The forms name Windows fonts; these are the installed look-alikes that
    // also carry Japanese glyphs.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                               {QStringLiteral("IPAGothic"), QStringLiteral("IPAexGothic"),
                                QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("DejaVu Sans Mono")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                                QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("IPAPGothic")});
}

QMessageBox::Icon QtIcon(unsigned flags)
{
    switch (core::MessageBoxIcon(flags)) {
    case core::MessageIcon::Error: return QMessageBox::Critical;
    case core::MessageIcon::Question: return QMessageBox::Question;
    case core::MessageIcon::Warning: return QMessageBox::Warning;
    case core::MessageIcon::Information: return QMessageBox::Information;
    case core::MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton QtButton(int id)
{
    switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

int ShowBox(QWidget* owner, const String& text, const String& caption, unsigned flags, bool disableAllOthers)
{
    QMessageBox box(QtIcon(flags), qt::ToQString(caption), qt::ToQString(text), QMessageBox::NoButton, nullptr);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    qt::SetWindowIcon(box);
    const std::vector<int> ids = core::MessageBoxButtons(flags);
    // Plain captions, as the native boxes show them.
    for (int id : ids)
        box.addButton(QtButton(id))->setIcon(QIcon());
    box.setDefaultButton(QtButton(ids.front()));
    if (const int cancel = core::MessageBoxCancelResult(flags))
        box.setEscapeButton(box.button(QtButton(cancel)));
    qt::RunModal(box, owner, disableAllOthers ? qt::Disable::AllOtherWindows : qt::Disable::OwnerOnly);
    int result = core::MessageBoxCancelResult(flags);
    if (QAbstractButton* clicked = box.clickedButton()) {
        const QMessageBox::StandardButton pressed = box.standardButton(clicked);
        for (int id : ids)
            if (QtButton(id) == pressed)
                result = id;
    }
    return result;
}

}  // namespace

namespace backend {

void InitializeToolkit(int& argc, char** argv)
{
    toolkit = std::make_unique<ShellApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutes();
    QApplication::setWindowIcon(qt::ApplicationIcon());
    qt::TrackActiveWindows();
}

void ShutdownToolkit()
{
    toolkit.reset();
}

std::unique_ptr<FormPeer> CreateFormPeer(Form& form, const FormSpec& spec,
                                         std::vector<std::unique_ptr<TControl>>& controls)
{
    return std::make_unique<QtFormPeer>(std::make_unique<qt::FormWindow>(form, spec, controls));
}

void ShowMainForm(Form& mainForm)
{
    auto& window = static_cast<QtFormPeer*>(mainForm.Peer())->Window();
    // X11 and Wayland carry no requested show state for a new process.
    window.PlaceAsMainForm();
    window.show();
    // The frame is known only once the window is shown; centre the outer size.
    if (window.frameGeometry().size() != window.size())
        window.PlaceAsMainForm();
    window.activateWindow();
}

void RunMainForm(Form& mainForm)
{
    ShowMainForm(mainForm);
    auto& window = static_cast<QtFormPeer*>(mainForm.Peer())->Window();

    class CloseWatcher : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Close)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return QObject::eventFilter(watched, event);
        }
    } watcher;
    window.installEventFilter(&watcher);
    QApplication::exec();
    window.removeEventFilter(&watcher);
}

int ApplicationMessageBox(const String& text, const String& caption, unsigned flags, Form* mainForm)
{
    return ShowBox(qt::ApplicationModalOwner(mainForm), text, caption, flags, true);
}

int WindowMessageBox(WindowHandle owner, const String& text, const String& caption, unsigned flags)
{
    return ShowBox(qt::WidgetOf(owner), text, caption, flags, false);
}

void CancelMouseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber())
        grabber->releaseKeyboard();
}

String ExecutablePath()
{
    return qt::FromQString(QCoreApplication::applicationFilePath());
}

}  // namespace backend
}  // namespace shell
