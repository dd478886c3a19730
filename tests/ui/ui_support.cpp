// In-process UI test support: the fresh application and the modal-window watcher.
#include "ui_support.h"

#include "shell/backend.h"
#include "shell/qt/access.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <string>

namespace uitest {

// Gives each UI test a fresh application and drives modal windows that block inside the click that
// opens them. A modal window runs its own event loop, so both watchers rely on a QTimer callback
// firing within that loop to inspect the window and dismiss it, after which the click returns.
// CaptureModal polls and records details, while ClickThroughModal uses a single shot and serves
// the long click runs. SetUp and TearDown both reset the global launch state, since it outlives a
// single fixture.
void ApplicationFixture::SetUp()
{
    application_ = std::make_unique<shell::TApplication>();
    shell::Application = application_.get();
    SetRunFromIde(false);
}

void ApplicationFixture::TearDown()
{
    // The application is destroyed while the global still points to it, so code run by its
    // destructor can still go through that global. Events left over are then processed before the
    // next test starts.
    application_.reset();
    shell::Application = nullptr;
    SetRunFromIde(false);
    QApplication::processEvents();
}

void ApplicationFixture::SetRunFromIde(bool fromIde) { debugger_notification_level = fromIde ? 1 : 0; }

QWidget* ShowMainForm(const shell::Form& form)
{
    shell::backend::ShowMainForm(const_cast<shell::Form&>(form));
    QWidget* window = Window(form);
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

QWidget* Window(const shell::Form& form) { return shell::qt::WindowOf(form); }

QPushButton* Button(const shell::Form& form, const char* name)
{
    return Window(form)->findChild<QPushButton*>(QString::fromLatin1(name));
}

void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center()); }

QStringList ButtonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts << button->text().remove(QLatin1Char('&'));
    return texts;
}

namespace {

// Closes a box or dialog that is still up the way its default button or
// Escape would.
void DismissModal(QWidget& modal)
{
    if (!modal.isVisible())
        return;
    // A message box without a default button falls to the next branch, because QMessageBox is
    // itself a QDialog, and is rejected there.
    if (auto* box = qobject_cast<QMessageBox*>(&modal); box && box->defaultButton())
        box->defaultButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(&modal))
        dialog->reject();
    else
        modal.close();
}

}  // namespace

std::optional<ModalSeen> CaptureModal(const std::function<void()>& trigger, const ModalAction& act, int timeoutMs)
{
    std::optional<ModalSeen> seen;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            // The time limit only ends the polling. It does not interrupt trigger, which has to
            // return by itself before the empty result reaches the caller.
            if (clock.elapsed() > timeoutMs)
                poll.stop();
            return;
        }
        // Stopped before act runs, because act may spin the event loop, as QTest::qWait does, and
        // another tick would then record and dismiss the same window again.
        poll.stop();
        ModalSeen s;
        s.className = QString::fromLatin1(modal->metaObject()->className());
        s.caption = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            s.text = box->text();
            s.icon = box->icon();
            s.buttons = ButtonTexts(*box);
        }
        // The owner is known only as a native window, so it is matched back to the top-level
        // widget that holds that handle.
        if (QWindow* parent = modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == parent)
                    s.owner = w;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == modal || !w->isVisible())
                continue;
            (w->isEnabled() ? s.enabledWindows : s.disabledWindows) << w->objectName();
        }
        seen = s;
        const bool dismiss = act ? act(*modal) : true;
        if (dismiss)
            DismissModal(*modal);
    });
    poll.start();
    trigger();
    poll.stop();
    return seen;
}

void ApplicationFixture::ExpectKeyboardStaysWithModal(QPushButton* button, QWidget& window,
                                                      std::initializer_list<bool> launchStates)
{
    for (bool fromIde : launchStates) {
        SCOPED_TRACE(fromIde ? "from the IDE" : "run directly");
        SetRunFromIde(fromIde);
        bool closedByReturn = false;
        const auto seen = CaptureModal([&] { Click(button); },
                                       [&](QWidget& modal) {
                                           window.activateWindow();
                                           QTest::qWait(20);
                                           if (QWindow* focus = QGuiApplication::focusWindow())
                                               QTest::keyClick(focus, Qt::Key_Return);
                                           QTest::qWait(20);
                                           // Taken before returning true, which makes CaptureModal
                                           // dismiss a window that is still up. Checked any later,
                                           // a Return that never arrived would look like one that
                                           // worked.
                                           closedByReturn = !modal.isVisible();
                                           return true;
                                       });
        ASSERT_TRUE(seen);
        EXPECT_TRUE(closedByReturn);
        EXPECT_TRUE(window.isEnabled());
    }
}

bool ClickThroughModal(QPushButton* button, const std::function<void(QWidget& modal)>& look)
{
    // Posted before the click: it runs in the modal window's own loop, once
    // the window is shown, or after the click when nothing opened.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        opened = true;
        if (look)
            look(*modal);
        DismissModal(*modal);
    });
    Click(button);
    // When the click opened nothing, the posted callback may still be pending. It refers to opened
    // and look on this stack frame, so it has to run before the function returns.
    QApplication::processEvents();
    return opened;
}

LongRun ClickRepeatedly(QPushButton* button, int times, const std::function<void(QWidget& modal)>& look)
{
    LongRun run;
    for (int i = 1; i <= times; ++i) {
        if (ClickThroughModal(button, look))
            ++run.opened;
        // With fewer than 100 clicks this sample is not taken and the field stays -1. The growth
        // check would then subtract -1: 9000 KiB at the end gives 9001, far over the bound of
        // 1024.
        if (i == 100)
            run.residentAfterHundred = ResidentKiB();
    }
    run.residentAtEnd = ResidentKiB();
    ::testing::Test::RecordProperty("residentAfterHundredKiB", std::to_string(run.residentAfterHundred));
    ::testing::Test::RecordProperty("residentAtEndKiB", std::to_string(run.residentAtEnd));
    return run;
}

void ExpectTheSameBoxEveryClick(QPushButton* button, QWidget& window, int clicks, const QString& caption,
                                const QString& text)
{
    int wrong = 0;
    const LongRun run = ClickRepeatedly(button, clicks, [&](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        if (!box || box->windowTitle() != caption || box->text() != text || window.isEnabled())
            ++wrong;
    });
    EXPECT_EQ(run.opened, clicks);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(window.isVisible());
    if (ResidentMemoryTellsLeaks) {
        EXPECT_LE(run.residentAtEnd - run.residentAfterHundred, ResidentGrowthBoundKiB)
            << "after 100 clicks " << run.residentAfterHundred << " KiB, after " << clicks << " " << run.residentAtEnd
            << " KiB";
    }
}

long ResidentKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    // Stays -1 when no VmRSS line matches. The blank in the scan format matches any run of
    // whitespace, so padding before the number does not matter.
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

}  // namespace uitest
