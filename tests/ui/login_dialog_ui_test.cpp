// The shell's database login dialog, called directly: its window, focus,
// keyboard, limits, masking, results and lifetime.
#include "shell/shell.h"
#include "ui_support.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <functional>
#include <optional>

using uitest::CaptureModal;

namespace {

// The dialog's parts, found by the names a screen reader or a test uses.
struct LoginParts {
    // Each part is looked up by object name, and findChild gives null for a missing one, as
    // qobject_cast does for a widget that is no QDialog. Call Complete() before using the
    // pointers.
    explicit LoginParts(QWidget& modal)
        : dialog(qobject_cast<QDialog*>(&modal)), panel(modal.findChild<QWidget*>(QStringLiteral("Panel"))),
          databaseLabel(modal.findChild<QLabel*>(QStringLiteral("DatabaseLabel"))),
          databaseName(modal.findChild<QLabel*>(QStringLiteral("DatabaseName"))),
          userName(modal.findChild<QLineEdit*>(QStringLiteral("UserName"))),
          password(modal.findChild<QLineEdit*>(QStringLiteral("Password"))),
          ok(modal.findChild<QPushButton*>(QStringLiteral("OKButton"))),
          cancel(modal.findChild<QPushButton*>(QStringLiteral("CancelButton")))
    {
    }
    bool Complete() const
    {
        return dialog && panel && databaseLabel && databaseName && userName && password && ok && cancel;
    }
    // Gives an empty string when nothing has the focus. It dereferences dialog unchecked, so it
    // may be called only once Complete() has returned true.
    QString Focused() const { return dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString(); }

    QDialog* dialog;
    QWidget* panel;
    QLabel* databaseLabel;
    QLabel* databaseName;
    QLineEdit* userName;
    QLineEdit* password;
    QPushButton* ok;
    QPushButton* cancel;
};

// Runs the dialog with the given values and lets check work it while it is up.
// check returns false when it closed the dialog itself.
struct Outcome {
    // Empty when no modal window came up; the tests assert shown before they read it.
    std::optional<uitest::ModalSeen> seen;
    bool shown = false;
    bool result = false;
    // Holds the name passed in until the dialog call, then whatever that call left in it, so a
    // cancelled dialog can be checked for leaving it alone. The password works the same way.
    shell::String userName;
    shell::String password;
    // True only if the dialog was shown, its widget is destroyed and no top-level widget named
    // LoginDialog remains.
    bool released = false;
};

// Copies the inputs into the outcome, because LoginDialogEx takes user name and password as in-out
// arguments, and runs the call inside CaptureModal. The inner callback gets the live dialog, waits
// until it is active and hands its parts to check.
Outcome RunLogin(const shell::String& database, const shell::String& user, const shell::String& password, bool readOnly,
                 const std::function<bool(LoginParts&)>& check)
{
    Outcome out;
    out.userName = user;
    out.password = password;
    // QPointer turns null when the widget is destroyed, which lets the lifetime be tested after
    // the call without touching a dangling pointer.
    QPointer<QWidget> seen;
    out.seen = CaptureModal([&] { out.result = shell::LoginDialogEx(database, out.userName, out.password, readOnly); },
                            [&](QWidget& widget) {
                                seen = &widget;
                                // Focus and key handling depend on the active window, so check
                                // must not start before the dialog is active.
                                EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
                                LoginParts parts(widget);
                                EXPECT_TRUE(parts.Complete());
                                // An ASSERT cannot be used in a lambda that returns bool, so the
                                // failure is recorded above and the lambda leaves here, before
                                // check can dereference a null part.
                                if (!parts.Complete())
                                    return true;
                                return check(parts);
                            });
    out.shown = out.seen.has_value();
    out.released = out.shown && !seen;
    // A second look for leftovers: the pointer follows one widget only, while this finds any other
    // login dialog still alive, hidden ones included.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("LoginDialog"))
            out.released = false;
    return out;
}

class LoginDialog : public uitest::ApplicationFixture { };

TEST_F(LoginDialog, WindowSettings)
{
    // An active window off the centre: the dialog is still centred on the
    // screen, not over the window that owns it.
    QWidget owner;
    owner.setObjectName(QStringLiteral("Owner"));
    owner.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().topLeft().x(),
                      QGuiApplication::primaryScreen()->availableGeometry().topLeft().y(), 120, 60);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));

    const Outcome out = RunLogin(u"接続テスト", u"", u"", false, [](LoginParts& p) {
        QDialog& d = *p.dialog;
        EXPECT_EQ(d.objectName(), QStringLiteral("LoginDialog"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Database Login"));
        EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
        // Equal minimum and maximum sizes are what fixes the size of a Qt window.
        EXPECT_EQ(d.minimumSize(), d.maximumSize());  // not sizeable
        const Qt::WindowFlags flags = d.windowFlags();
        EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = d.frameGeometry();
        // The frame is centred, title bar and borders included, not the client area. The halving
        // is integer division: in a work area 1000 wide starting at 0, a frame 301 wide belongs at
        // (1000 - 301) / 2 = 349.
        EXPECT_EQ(frame.x(), work.x() + (work.width() - frame.width()) / 2);
        EXPECT_EQ(frame.y(), work.y() + (work.height() - frame.height()) / 2);

        EXPECT_EQ(p.databaseLabel->text(), QStringLiteral("Database:"));
        EXPECT_EQ(p.databaseName->text(), QStringLiteral("接続テスト"));
        // The name must start at or after the label's right edge. A label at x 10 and 50 wide ends
        // on pixel 59, so a name at 60 passes and one at 59 fails.
        EXPECT_GT(p.databaseName->x(), p.databaseLabel->x() + p.databaseLabel->width() - 1);
        EXPECT_EQ(p.databaseName->y(), p.databaseLabel->y());
        EXPECT_EQ(p.ok->text(), QStringLiteral("&OK"));
        EXPECT_EQ(p.cancel->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(p.ok->isDefault());
        EXPECT_EQ(p.userName->maxLength(), 31);
        EXPECT_EQ(p.password->maxLength(), 31);
        EXPECT_EQ(p.password->echoMode(), QLineEdit::Password);
        return true;
    });
    ASSERT_TRUE(out.shown);
    EXPECT_EQ(out.seen->owner, &owner);
    // The owner is disabled while the dialog is up and, as checked next, enabled again once the
    // call returns.
    EXPECT_EQ(out.seen->disabledWindows, QStringList{QStringLiteral("Owner")});
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(LoginDialog, DatabaseNameIsPlainTextAndNarrowedAtThePanelEdge)
{
    struct Case {
        const char* label;
        shell::String name;
        bool narrowed;
    };
    const Case cases[] = {
        {"short name keeps its width", u"接続テスト", false},
        {"markup shown as text", u"<b>db</b>", false},
        {"long name stops 5 pixels before the edge", shell::String(120, u'W'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString expected = QString::fromStdU16String(c.name);
        const Outcome out = RunLogin(c.name, u"", u"", false, [&](LoginParts& p) {
            EXPECT_EQ(p.databaseName->text(), expected);
            EXPECT_EQ(p.databaseName->textFormat(), Qt::PlainText);
            EXPECT_EQ(p.databaseName->parentWidget(), p.panel);
            // The first pixel past the label. In a panel 200 wide, a narrowed name must end with
            // this at 195, while a short one keeps its full size hint and only has to stay below
            // 200.
            const int right = p.databaseName->x() + p.databaseName->width();
            if (c.narrowed) {
                EXPECT_EQ(right, p.panel->width() - 5);
                // Shows that the label was really cut: at its natural width the text would need
                // more room than it got.
                EXPECT_LT(p.databaseName->width(), p.databaseName->sizeHint().width());
            } else {
                EXPECT_LT(right, p.panel->width());
                EXPECT_EQ(p.databaseName->width(), p.databaseName->sizeHint().width());
            }
            return true;
        });
        EXPECT_TRUE(out.shown);
    }
}

TEST_F(LoginDialog, FocusAndReadOnlyUserName)
{
    struct Case {
        const char* label;
        shell::String user;
        bool readOnly;
        QString focus;
    };
    // The focus goes to the first field that still needs typing. A read-only user name is disabled
    // and cannot take the focus, so the password gets it even when the name is empty.
    const Case cases[] = {
        {"no name, editable", u"", false, QStringLiteral("UserName")},
        {"name given", u"scott", false, QStringLiteral("Password")},
        {"read-only, no name", u"", true, QStringLiteral("Password")},
        {"read-only with name", u"scott", true, QStringLiteral("Password")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome out = RunLogin(u"db", c.user, u"passed-in", c.readOnly, [&](LoginParts& p) {
            EXPECT_EQ(p.Focused(), c.focus);
            EXPECT_EQ(p.userName->text(), QString::fromStdU16String(c.user));
            EXPECT_EQ(p.userName->isEnabled(), !c.readOnly);
            // The password passed in is not shown to the user; the field starts empty whatever the
            // caller supplied.
            EXPECT_TRUE(p.password->text().isEmpty());
            return true;
        });
        EXPECT_TRUE(out.shown);
    }
}

TEST_F(LoginDialog, TabOrderRunsOkCancelUserNamePassword)
{
    struct Case {
        const char* label;
        bool readOnly;
        QStringList order;  // from the first focused widget, by Tab
    };
    // Each order ends with the widget it began with, which proves that the focus wraps around:
    // five entries take four Tab presses, and the read-only case takes three.
    const Case cases[] = {
        {"editable",
         false,
         {QStringLiteral("UserName"), QStringLiteral("Password"), QStringLiteral("OKButton"),
          QStringLiteral("CancelButton"), QStringLiteral("UserName")}},
        {"read-only skips the user name",
         true,
         {QStringLiteral("Password"), QStringLiteral("OKButton"), QStringLiteral("CancelButton"),
          QStringLiteral("Password")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunLogin(u"db", u"", u"", c.readOnly, [&](LoginParts& p) {
            // The widget focused at the start is the first entry. The loop is bounded by the
            // expected length, so a wrong tab order ends in a failed comparison and not in an
            // endless loop.
            QStringList visited{p.Focused()};
            while (visited.size() < c.order.size()) {
                // Tab goes to whichever widget has the focus at that moment, so the target is
                // looked up again for each press.
                QTest::keyClick(p.dialog->focusWidget(), Qt::Key_Tab);
                visited << p.Focused();
            }
            EXPECT_EQ(visited, c.order);
            return true;
        });
    }
}

TEST_F(LoginDialog, MnemonicsMoveTheFocusAndAltOAccepts)
{
    const Outcome out = RunLogin(u"db", u"", u"", false, [](LoginParts& p) {
        // The focus starts in the user name, as none was passed in, so Alt+P has to come first for
        // both mnemonics to show a real move.
        QTest::keyClick(p.dialog, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(p.Focused(), QStringLiteral("Password"));
        QTest::keyClick(p.dialog, Qt::Key_U, Qt::AltModifier);
        EXPECT_EQ(p.Focused(), QStringLiteral("UserName"));
        QTest::keyClicks(p.userName, QStringLiteral("scott"));
        QTest::keyClick(p.dialog, Qt::Key_P, Qt::AltModifier);
        QTest::keyClicks(p.password, QStringLiteral("tiger"));
        // A button's mnemonic clicks it after a short press animation.
        QTest::keyClick(p.dialog, Qt::Key_O, Qt::AltModifier);
        // Because of the animation the dialog is still open when keyClick returns. Returning
        // without this wait would tell CaptureModal that it is closed too early.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !p.dialog->isVisible(); }, 2000));
        return false;
    });
    ASSERT_TRUE(out.shown);
    EXPECT_TRUE(out.result);
    EXPECT_EQ(out.userName, u"scott");
    EXPECT_EQ(out.password, u"tiger");
}

TEST_F(LoginDialog, EditsStopAtThirtyOneCharacters)
{
    const QString forty(40, QLatin1Char('x'));
    const QString thirtyOne(31, QLatin1Char('x'));
    struct Case {
        const char* label;
        std::function<void(QLineEdit&)> enter;
    };
    // The limit has to hold on every route into the field: key by key, as one paste and by
    // setText. The 40 characters are 9 over it, and the first 31 must survive.
    const Case cases[] = {
        {"typed", [&](QLineEdit& edit) { QTest::keyClicks(&edit, forty); }},
        {"pasted",
         [&](QLineEdit& edit) {
             // This replaces the contents of the application's clipboard, which stay changed after
             // the test.
             QGuiApplication::clipboard()->setText(forty);
             edit.paste();
         }},
        {"set", [&](QLineEdit& edit) { edit.setText(forty); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome out = RunLogin(u"db", u"", u"", false, [&](LoginParts& p) {
            for (QLineEdit* edit : {p.userName, p.password}) {
                SCOPED_TRACE(edit->objectName().toStdString());
                edit->setFocus();
                c.enter(*edit);
                EXPECT_EQ(edit->text(), thirtyOne);
            }
            // Accepting the dialog carries the shortened texts back to the caller, so the limit is
            // also checked on the returned values.
            p.ok->click();
            return false;
        });
        ASSERT_TRUE(out.shown);
        EXPECT_EQ(out.userName, thirtyOne.toStdU16String());
        EXPECT_EQ(out.password, thirtyOne.toStdU16String());
    }
}

TEST_F(LoginDialog, PasswordIsMaskedWithAsterisksAndHiddenFromAccessibility)
{
    RunLogin(u"db", u"scott", u"", false, [](LoginParts& p) {
        QTest::keyClicks(p.password, QStringLiteral("tiger"));
        // One asterisk per character: the five letters of "tiger" give five.
        EXPECT_EQ(p.password->displayText(), QStringLiteral("*****"));

        // Qt keeps ownership of the returned interface, so it must not be deleted here.
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(p.password);
        EXPECT_NE(edit, nullptr);
        // Null is handled by hand, since the expectation above records a failure but does not stop
        // the lambda.
        if (!edit)
            return true;
        EXPECT_EQ(edit->role(), QAccessible::EditableText);
        EXPECT_TRUE(edit->state().passwordEdit);
        EXPECT_EQ(edit->text(QAccessible::Name), QStringLiteral("Password:"));
        EXPECT_FALSE(edit->text(QAccessible::Value).contains(QStringLiteral("tiger")));
        // The text interface is a second way to read the field, so it is checked apart from the
        // value. A widget without one has nothing more to read.
        if (QAccessibleTextInterface* text = edit->textInterface()) {
            EXPECT_FALSE(text->text(0, text->characterCount()).contains(QStringLiteral("tiger")));
        }

        QAccessibleInterface* user = QAccessible::queryAccessibleInterface(p.userName);
        EXPECT_NE(user, nullptr);
        if (user) {
            // The plain field serves as a contrast: the password state must not be set on both
            // edits.
            EXPECT_FALSE(user->state().passwordEdit);
            EXPECT_EQ(user->text(QAccessible::Name), QStringLiteral("User Name:"));
        }
        return true;
    });
}

TEST_F(LoginDialog, ResultOnEveryWayOut)
{
    struct Case {
        const char* label;
        std::function<void(LoginParts&)> close;
        bool accepted;
    };
    // Each entry closes the dialog by another route, and accepted tells whether the typed values
    // must reach the caller.
    const Case cases[] = {
        {"OK button", [](LoginParts& p) { QTest::mouseClick(p.ok, Qt::LeftButton); }, true},
        {"Enter in the password", [](LoginParts& p) { QTest::keyClick(p.password, Qt::Key_Return); }, true},
        {"Cancel button", [](LoginParts& p) { QTest::mouseClick(p.cancel, Qt::LeftButton); }, false},
        {"Escape", [](LoginParts& p) { QTest::keyClick(p.userName, Qt::Key_Escape); }, false},
        {"close button", [](LoginParts& p) { p.dialog->close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both inputs differ from what is typed below, so the returned values tell a write-back
        // from an untouched argument.
        const Outcome out = RunLogin(u"db", u"scott", u"passed-in", false, [&](LoginParts& p) {
            EXPECT_TRUE(p.password->text().isEmpty());
            // Typing then replaces the name; without the selection "adams" would be added to
            // "scott".
            p.userName->selectAll();
            QTest::keyClicks(p.userName, QStringLiteral("adams"));
            QTest::keyClicks(p.password, QStringLiteral("tiger"));
            c.close(p);
            // Each of these routes has to hide the dialog before it returns; false then tells
            // CaptureModal that nothing is left to close.
            EXPECT_FALSE(p.dialog->isVisible());
            return false;
        });
        ASSERT_TRUE(out.shown);
        EXPECT_EQ(out.result, c.accepted);
        // Cancelling restores nothing, it must simply leave the arguments alone: the password
        // stays "passed-in" although the field itself started empty.
        EXPECT_EQ(out.userName, c.accepted ? u"adams" : u"scott");
        EXPECT_EQ(out.password, c.accepted ? u"tiger" : u"passed-in");
        // However it was closed, the dialog must be gone once the call has returned.
        EXPECT_TRUE(out.released);
    }
}

}  // namespace
