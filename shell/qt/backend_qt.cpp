// Qt 6 Widgets backend: toolkit start-up, the message loop, message boxes.
//
// Implemented here: the forms' windows, their anchored layout and their scroll
// bars (the form's own, made when first needed), the application's and a
// window's message box (buttons, default, Escape, a text cut to the screen)
// with the owner rule and the windows it disables, the login dialog and its
// layout, the placement by the frame the window manager will draw, the icon in
// every size, password text kept off the accessibility bus, and the exception
// display's last net in the event dispatch.
// Left to Qt: drawing and styles, keyboard navigation between controls, the
// edits' text and caret, the scroll bars' drawing, fonts and their fallbacks,
// scaling by the device pixel ratio, and the accessibility tree itself.
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/qt/access.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/convert.h"
#include "shell/qt/form_window.h"
#include "shell/qt/frame.h"
#include "shell/qt/message_box.h"
#include "shell/qt/modal.h"
#include "shell/qt/secret_edits.h"
#include "shell/qt/x11_frame.h"
#include "shell/qt/x11_window_name.h"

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

class NativeFormPeer : public FormPeer {
public:
    explicit NativeFormPeer(std::unique_ptr<qt::FormWindow> window) : window_(std::move(window)) { }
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
    QFont::insertSubstitutions(
        QStringLiteral("Tahoma"),
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("IPAPGothic")});
}

}  // namespace

namespace backend {

void InitializeToolkit(int& argc, char** argv)
{
    // The programs take no command line; the toolkit must not read one either
    // (-qwindowtitle, -geometry, -reverse, -platform ...). Its environment
    // variables still apply. Qt keeps a reference to the count.
    static int toolkitArgc = 1;
    static char noName[] = "";
    static char* toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : noName, nullptr};
    toolkit = std::make_unique<ShellApplication>(toolkitArgc, toolkitArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Names the desktop entry; on Wayland it is the app id that finds it.
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());
    InstallFontSubstitutes();
    QApplication::setWindowIcon(qt::ApplicationIcon());
    // Activation, not keyboard focus: a window may hold nothing that takes focus.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &qt::NoteActivated);
    qt::MaskSecretTextEvents();
    qt::WriteLegacyWindowNames();
    qt::StartLearningFrames();
}

void ShutdownToolkit() { toolkit.reset(); }

std::unique_ptr<FormPeer> CreateFormPeer(Form& form, const FormSpec& spec,
                                         std::vector<std::unique_ptr<TControl>>& controls)
{
    qt::KeepLearningFrames();
    return std::make_unique<NativeFormPeer>(std::make_unique<qt::FormWindow>(form, spec, controls));
}

void ShowMainForm(Form& mainForm)
{
    auto& window = static_cast<NativeFormPeer*>(mainForm.Peer())->Window();
    // X11 and Wayland carry no requested show state for a new process.
    qt::PlaceCentred(window, core::Placement::MainForm);
    qt::ShowCentred(window, core::Placement::MainForm);
    window.activateWindow();
}

void RunMainForm(Form& mainForm)
{
    ShowMainForm(mainForm);
    auto& window = static_cast<NativeFormPeer*>(mainForm.Peer())->Window();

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
    return qt::ShowMessageBox(qt::ApplicationModalOwner(mainForm), text, caption, flags, Disable::AllOtherWindows);
}

int WindowMessageBox(WindowHandle owner, const String& text, const String& caption, unsigned flags)
{
    return qt::ShowMessageBox(qt::WindowOf(owner), text, caption, flags, Disable::OwnerOnly);
}

void CancelMouseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber())
        grabber->releaseKeyboard();
}

String ExecutablePath() { return qt::FromQString(QCoreApplication::applicationFilePath()); }

}  // namespace backend
}  // namespace shell
