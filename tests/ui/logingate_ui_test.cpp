// logingate's window and its button in both launch states, in process.
#include "logingate/window.h"

#include "shell/backend.h"
#include "shell/qt/form_window.h"
#include "ui_support.h"

#include <QFontInfo>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <functional>

using shell::Application;
using uitest::CaptureModal;

namespace {

// Checks a form whose button opens an empty login dialog when the program runs directly and does
// nothing when it runs from the IDE. Tests choose the launch state with SetRunFromIde before they
// click. CaptureModal or ClickRepeatedly then performs the click, and a callback works the dialog
// while the click is still in progress. AnyLoginDialog looks afterwards for one left behind. The
// long run at the end repeats both states and compares resident memory.
class LoginGateWindow : public uitest::ProgramFixture<TForm1, Form1> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The base SetUp may have failed fatally and returned early; Form1 must not be
        // dereferenced then.
        if (HasFatalFailure())
            return;
        button = uitest::Button(*Form1, "Button1");
        ASSERT_NE(button, nullptr);
    }

    static bool AnyLoginDialog()
    {
        // Qt lists hidden top-level widgets here as well, so a dialog that was closed but not
        // destroyed still counts.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("LoginDialog"))
                return true;
        return false;
    }

    QPushButton* button = nullptr;
};

TEST_F(LoginGateWindow, FormSettings)
{
    // The pixel sizes below are written for 96 dots per inch, so on any other density the test
    // stops here with a clear reason.
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
    EXPECT_EQ(Application->MainForm(), Form1);
    // The member and the lookup by name must lead to the same object, not to two controls called
    // alike.
    EXPECT_EQ(Form1->Button1, Form1->FindControl("Button1"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(window->size(), QSize(284, 70));
    EXPECT_EQ(button->geometry(), QRect(8, 5, 75, 25));
    EXPECT_EQ(button->text(), QStringLiteral("Button1"));
    EXPECT_EQ(window->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(window->font().pixelSize(), 12);
    // The face the button is really drawn with: proportional, as Windows draws this one.
    const QFontInfo drawn(button->font());
    EXPECT_FALSE(shell::qt::DrawsFixedWidth(button->font())) << drawn.family().toStdString();
    EXPECT_EQ(window->focusWidget(), button);
    EXPECT_TRUE(window->findChildren<QAbstractScrollArea*>().isEmpty());
    EXPECT_TRUE(window->findChildren<QScrollBar*>().isEmpty());

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_NE(window->minimumSize(), window->maximumSize());  // sizeable
}

TEST_F(LoginGateWindow, UnderTheIdeTheClickShowsNothing)
{
    SetRunFromIde(true);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const auto seen = CaptureModal([&] { uitest::Click(button); }, {}, 300);
        // An empty result is the success here: no modal window appeared while the click was
        // handled.
        EXPECT_FALSE(seen);
        EXPECT_FALSE(AnyLoginDialog());
        EXPECT_TRUE(window->isEnabled());
    }
}

TEST_F(LoginGateWindow, RunDirectlyEachClickOpensAnEmptyLoginDialog)
{
    struct Case {
        const char* label;
        std::function<void(QDialog&)> close;
    };
    // The order matters: each row types a name and a password, and the next one checks that
    // neither survived. The first and last rows both accept, once by a button click and once by
    // the Return key, with cancelled dialogs between them.
    const Case cases[] = {
        {"OK", [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("OKButton"))->click(); }},
        {"Cancel", [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("CancelButton"))->click(); }},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close button", [](QDialog& d) { d.close(); }},
        {"OK again", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
    };
    SetRunFromIde(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Becomes null when the dialog is destroyed, which is checked once the click has returned.
        QPointer<QWidget> dialog;
        const auto seen = CaptureModal([&] { uitest::Click(button); },
                                       [&](QWidget& modal) {
                                           dialog = &modal;
                                           auto* d = qobject_cast<QDialog*>(&modal);
                                           auto* database = modal.findChild<QLabel*>(QStringLiteral("DatabaseName"));
                                           auto* user = modal.findChild<QLineEdit*>(QStringLiteral("UserName"));
                                           auto* password = modal.findChild<QLineEdit*>(QStringLiteral("Password"));
                                           EXPECT_TRUE(d && database && user && password);
                                           // The checks below need all four parts. Returning true
                                           // leaves the incomplete dialog for CaptureModal to
                                           // close.
                                           if (!(d && database && user && password))
                                               return true;
                                           EXPECT_EQ(modal.objectName(), QStringLiteral("LoginDialog"));
                                           EXPECT_EQ(database->text(), QStringLiteral("接続テスト"));
                                           // Every press starts afresh, whatever the last one typed.
                                           EXPECT_TRUE(user->text().isEmpty());
                                           EXPECT_TRUE(password->text().isEmpty());
                                           EXPECT_TRUE(user->isEnabled());
                                           EXPECT_EQ(modal.focusWidget(), user);
                                           QTest::keyClicks(user, QStringLiteral("scott"));
                                           QTest::keyClicks(password, QStringLiteral("tiger"));
                                           // Must come after the typing, so that even an accepted
                                           // name and password are proved not to reach the next
                                           // dialog.
                                           c.close(*d);
                                           EXPECT_FALSE(modal.isVisible());
                                           return false;
                                       });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->caption, QStringLiteral("Database Login"));
        EXPECT_EQ(seen->owner, window);
        EXPECT_EQ(seen->disabledWindows, QStringList{QStringLiteral("Form1")});
        // Hidden is not enough: the dialog must be destroyed by the time the click returns.
        EXPECT_TRUE(dialog.isNull());
        EXPECT_FALSE(AnyLoginDialog());
        EXPECT_TRUE(window->isEnabled());
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(LoginGateWindow, LoginDialogKeepsTheKeyboardWhenTheDisabledWindowIsActivated)
{
    // Only the direct launch is listed, since under the IDE the click opens no dialog that could
    // hold the keyboard.
    ExpectKeyboardStaysWithModal(button, *window, {false});
}

// Two hundred logins run directly, each typed into and closed another way:
// every one opens with empty fields, and memory is back where it was after
// the first hundred. Then two thousand clicks under the IDE, which open nothing.
TEST_F(LoginGateWindow, TwoHundredLoginDialogsThenTwoThousandClicksUnderTheIde)
{
    constexpr int Logins = 200;
    SetRunFromIde(false);
    // Bad dialogs are counted and checked once after the run, which gives one failure instead of
    // up to two hundred.
    int notEmpty = 0;
    int index = 0;
    uitest::LongRun run = uitest::ClickRepeatedly(button, Logins, [&](QWidget& modal) {
        auto* user = modal.findChild<QLineEdit*>(QStringLiteral("UserName"));
        auto* password = modal.findChild<QLineEdit*>(QStringLiteral("Password"));
        // A dialog lacking a field is counted as bad too, and is left open for ClickRepeatedly to
        // close.
        if (!user || !password || !user->text().isEmpty() || !password->text().isEmpty()) {
            ++notEmpty;
            return;
        }
        user->setText(QStringLiteral("scott"));
        password->setText(QStringLiteral("tiger"));
        // Odd dialogs are accepted here and even ones are left for ClickRepeatedly to close: the
        // first gives 1 % 2 = 1 and clicks OK, the second gives 0 and does not.
        if (++index % 2)
            modal.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    });
    EXPECT_EQ(run.opened, Logins);
    EXPECT_EQ(notEmpty, 0);
    EXPECT_FALSE(AnyLoginDialog());
    EXPECT_TRUE(window->isEnabled());
    if (uitest::ResidentMemoryTellsLeaks) {
        // Growth is measured from the hundredth dialog, not from the start, so that memory taken
        // once by the early dialogs does not count as a leak.
        EXPECT_LE(run.residentAtEnd - run.residentAfterHundred, uitest::ResidentGrowthBoundKiB)
            << "after 100 logins " << run.residentAfterHundred << " KiB, after " << Logins << " " << run.residentAtEnd
            << " KiB";
    }

    constexpr int Clicks = 2000;
    SetRunFromIde(true);
    // No callback is needed, as no dialog is expected. The result replaces that of the login run,
    // so the memory check below covers these clicks alone.
    run = uitest::ClickRepeatedly(button, Clicks);
    // Zero dialogs in two thousand clicks: the IDE state has to hold for the whole run, not just
    // for the first press.
    EXPECT_EQ(run.opened, 0);
    EXPECT_FALSE(AnyLoginDialog());
    EXPECT_TRUE(window->isEnabled());
    if (uitest::ResidentMemoryTellsLeaks) {
        EXPECT_LE(run.residentAtEnd - run.residentAfterHundred, uitest::ResidentGrowthBoundKiB);
    }
}

}  // namespace
