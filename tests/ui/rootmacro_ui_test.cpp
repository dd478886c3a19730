// rootmacro's window, its button in both launch states, and the shell's
// exception display, in process.
#include "rootmacro/window.h"

#include "shell/backend.h"
#include "runtime/exceptions.h"
#include "ui_support.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <stdexcept>

using shell::Application;
using uitest::CaptureModal;

namespace {

class RootMacroWindow : public uitest::ProgramFixture<TForm1, Form1> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The lookup below dereferences the form, and a failed assertion in the base SetUp does
        // not by itself stop this function.
        if (HasFatalFailure())
            return;
        button = uitest::Button(*Form1, "Button2");
        ASSERT_NE(button, nullptr);
    }

    // A child of the form's window, found anew for each test and not owned here.
    QPushButton* button = nullptr;
};

TEST_F(RootMacroWindow, FormSettings)
{
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(window->size(), QSize(284, 105));
    EXPECT_EQ(button->geometry(), QRect(7, 5, 75, 25));
    EXPECT_EQ(button->text(), QStringLiteral("Button2"));
    EXPECT_EQ(window->font().pixelSize(), 11);
    EXPECT_EQ(window->focusWidget(), button);

    // The title bar has a system menu and a close button but no minimize or maximize button, and
    // still the window can be resized: the fixed-size flag is absent and the size limits differ.
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_NE(window->minimumSize(), window->maximumSize());  // sizeable
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->windowIcon().availableSizes().size(), 5);

    // A screen reader announces it as a window named by its caption.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    // Qt can return null here, and the next lines dereference the result.
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Window);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Form1"));

    // Centring uses the whole screen, not the work area, and the frame with its decorations, not
    // the client area. On a screen 1000 wide, a frame of 284 would start at (1000 - 284) / 2 =
    // 358.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window->frameGeometry();
    EXPECT_EQ(frame.x(), screen.x() + (screen.width() - frame.width()) / 2);
    EXPECT_EQ(frame.y(), screen.y() + (screen.height() - frame.height()) / 2);
}

// Launch state and variable for one click, with the caption and text of the box it has to show.
struct ClickCase {
    const char* label;
    bool fromIde;
    const char* delphi;  // nullptr: unset
    QString caption;
    QString text;
};

TEST_F(RootMacroWindow, ButtonShowsBoxInBothLaunchStates)
{
    // Run directly, the value of DELPHI makes no difference. From the IDE it goes in front of \Lib
    // as it stands, forward slashes included: /opt/ide\Lib. An unset variable leaves the reference
    // itself in the text, $( ) and all.
    const ClickCase cases[] = {
        {"run directly", false, "/opt/ide", QStringLiteral("EXE 実行"),
         QStringLiteral("EXE を直接実行しても取得できません")},
        {"run directly, nothing set", false, nullptr, QStringLiteral("EXE 実行"),
         QStringLiteral("EXE を直接実行しても取得できません")},
        {"from the IDE", true, "/opt/ide", QStringLiteral("デバッグ"), QStringLiteral("/opt/ide\\Lib")},
        {"from the IDE, DELPHI unset", true, nullptr, QStringLiteral("デバッグ"), QStringLiteral("$(DELPHI)\\Lib")},
        {"from the IDE, markup shown as text", true, "<b>D</b>", QStringLiteral("デバッグ"),
         QStringLiteral("<b>D</b>\\Lib")},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetRunFromIde(c.fromIde);
        // Unsetting matters as much as setting: the value of the row before would otherwise still
        // be there when a row expects none.
        if (c.delphi)
            setenv("DELPHI", c.delphi, 1);
        else
            unsetenv("DELPHI");
        const auto seen = CaptureModal([&] { uitest::Click(button); });
        // Fatal, because the checks that follow dereference the captured box.
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->className, QStringLiteral("QMessageBox"));
        EXPECT_EQ(seen->caption, c.caption);
        EXPECT_EQ(seen->text, c.text);
        EXPECT_EQ(seen->icon, QMessageBox::NoIcon);
        EXPECT_EQ(seen->buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen->owner, window);
        // Compared as a whole list, so a further disabled window would fail the check too.
        EXPECT_EQ(seen->disabledWindows, QStringList{QStringLiteral("Form1")});
        // The box has closed by now, and the window it disabled has to accept input again.
        EXPECT_TRUE(window->isEnabled());
    }
    unsetenv("DELPHI");
}

TEST_F(RootMacroWindow, ApplicationBoxIsOwnedByTheActiveWindowAndDisablesTheOthers)
{
    QWidget other;
    other.setObjectName(QStringLiteral("Other"));
    other.show();
    other.activateWindow();
    // Activation is granted by the window system some time after the request, and the owner of the
    // box depends on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    // The call blocks until the box is dismissed. What it captures describes the windows during
    // the box; the last three checks describe them afterwards.
    const auto seen = CaptureModal([] { Application->ShowMessageBox(u"text", u"caption", shell::MbOk); });
    ASSERT_TRUE(seen);
    // The main form is not the owner here: the active window comes first.
    EXPECT_EQ(seen->owner, &other);
    EXPECT_EQ(seen->disabledWindows.size(), 2);
    EXPECT_TRUE(seen->disabledWindows.contains(QStringLiteral("Form1")));
    EXPECT_TRUE(seen->disabledWindows.contains(QStringLiteral("Other")));
    // Neither window may be left usable behind the box.
    EXPECT_TRUE(seen->enabledWindows.isEmpty());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(other.isEnabled());
    // Enabling the windows again is not enough; the activation has to return to the window that
    // had it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
}

TEST_F(RootMacroWindow, WithNoActiveWindowTheMostRecentlyActiveOneOwnsTheBox)
{
    QWidget other;
    other.setObjectName(QStringLiteral("Other"));
    other.show();
    other.activateWindow();
    // This makes the window the most recently active one, which both rows below build on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    struct Row {
        const char* label;
        bool otherShown;
        QWidget* owner;
    };
    // The order matters: the first row needs the window still shown, the second hides it. A hidden
    // window cannot own the box, so the main form takes its place.
    const Row rows[] = {{"last active still shown", true, &other},
                        {"last active hidden: the main form", false, window}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        other.setVisible(row.otherShown);
        // Comes after the change of visibility, because hiding a window can make another one
        // active. Both rows have to start with no active window.
        QApplication::setActiveWindow(nullptr);
        ASSERT_EQ(QApplication::activeWindow(), nullptr);
        const auto seen = CaptureModal([] { Application->ShowMessageBox(u"text", u"caption", shell::MbOk); });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->owner, row.owner);
    }
}

TEST_F(RootMacroWindow, MessageBoxReturnsThePressedButton)
{
    int result = 0;
    // The lambda writes the result when the box returns, and that happens before CaptureModal is
    // done, so it can be read right after the call.
    CaptureModal([&] { result = Application->ShowMessageBox(u"t", u"c", shell::MbYesNo); },
                 [](QWidget& modal) {
                     // Pressing the button ends the box from inside its own event loop. The false
                     // that follows tells CaptureModal that nothing is left to dismiss.
                     static_cast<QMessageBox&>(modal).button(QMessageBox::No)->click();
                     return false;
                 });
    EXPECT_EQ(result, shell::IdNo);
    CaptureModal([&] { result = Application->ShowMessageBox(u"t", u"c", shell::MbOk); });
    // A box with OK alone answers IdOk even when CaptureModal dismisses it.
    EXPECT_EQ(result, shell::IdOk);
}

// A window whose handler throws, to see the exception display.
class ThrowingForm : public shell::Form {
public:
    static const shell::FormSpec& Description()
    {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid. The handler and the field are bound as member pointers at compile time.
        static const shell::FormSpec spec{
            .clientWidth = 200,
            .clientHeight = 60,
            .font = {.name = u"Tahoma", .height = -11},
            .controls = {{.kind = shell::ControlKind::Button,
                          .name = "Button1",
                          .bounds = {8, 8, 75, 25},
                          .caption = u"Button1",
                          .onClick = shell::On<&ThrowingForm::Button1Click>(),
                          .field = shell::Field<&ThrowingForm::Button1>()}},
        };
        return spec;
    }
    void Button1Click(shell::Component&)
    {
        // Counted before the throw: the handler does not return normally, and this is how a test
        // knows that the click arrived.
        ++clicks;
        // Taken just before the exception leaves, so the handler has no chance to release the
        // mouse itself.
        if (grab)
            Button1Peer()->grabMouse();
        // A test has to set this before it clicks. An empty std::function would throw
        // std::bad_function_call, and the box would then report that instead.
        raise();
    }
    // The Qt widget behind the control, needed for the mouse grab, which is a matter of widgets.
    QWidget* Button1Peer() const { return uitest::Button(*this, "Button1"); }

    // Tied to the control named Button1 through the field entry in the description.
    shell::TButton* Button1 = nullptr;
    std::function<void()> raise;
    bool grab = false;
    int clicks = 0;
};

// Starts without a form, so these tests create a ThrowingForm themselves and choose what its
// button throws.
class ExceptionDisplay : public uitest::ApplicationFixture { };

TEST_F(ExceptionDisplay, ShowsTheMessageUnderTheTitleAndTheWindowStaysUsable)
{
    ThrowingForm* form = nullptr;
    Application->CreateForm(form);
    // Shows the form without entering Run, whose loop would block; the test drives the events
    // itself.
    shell::backend::ShowMainForm(*form);
    QPushButton* button = uitest::Button(*form, "Button1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(uitest::Window(*form)));
    ASSERT_EQ(Application->Title(), u"ui_rootmacro");

    struct Case {
        const char* label;
        std::function<void()> raise;
        QString text;
    };
    // A full stop is added to abc, but not after a full stop or a space, nor to an empty message.
    // Of nested exceptions the innermost message is shown, so inner wins over outer. If the
    // innermost one is empty, the outer message is used and gets its full stop in the same way.
    const Case cases[] = {
        {"full stop appended", [] { throw runtime::Exception(u"abc"); }, QStringLiteral("abc.")},
        {"ends in a full stop", [] { throw runtime::EConvertError(u"abc."); }, QStringLiteral("abc.")},
        {"ends in a space", [] { throw runtime::Exception(u"abc "); }, QStringLiteral("abc ")},
        {"empty message", [] { throw runtime::Exception(u""); }, QString()},
        {"standard exception", [] { throw std::runtime_error("std"); }, QStringLiteral("std.")},
        {"innermost message",
         [] {
             try {
                 throw runtime::EUrlEncodingError(u"inner");
             } catch (...) {
                 // throw_with_nested attaches the exception being handled at that moment, so it
                 // has to be called inside the catch block.
                 std::throw_with_nested(runtime::Exception(u"outer"));
             }
         },
         QStringLiteral("inner.")},
        {"empty innermost falls back",
         [] {
             try {
                 throw runtime::Exception(u"");
             } catch (...) {
                 std::throw_with_nested(runtime::Exception(u"outer"));
             }
         },
         QStringLiteral("outer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The same form serves all rows, so each later row also shows that the window survived the
        // exceptions before it.
        form->raise = c.raise;
        const int before = form->clicks;
        const auto seen = CaptureModal([&] { uitest::Click(button); });
        ASSERT_TRUE(seen);
        // One click runs the handler once: showing the exception must not repeat the event.
        EXPECT_EQ(form->clicks, before + 1);
        EXPECT_EQ(seen->caption, QStringLiteral("ui_rootmacro"));
        EXPECT_EQ(seen->text, c.text);
        EXPECT_EQ(seen->icon, QMessageBox::Critical);
        EXPECT_EQ(seen->buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen->disabledWindows, QStringList{QStringLiteral("Form1")});
        EXPECT_TRUE(uitest::Window(*form)->isEnabled());
    }
}

TEST_F(ExceptionDisplay, ReleasesTheMouseGrab)
{
    ThrowingForm* form = nullptr;
    Application->CreateForm(form);
    shell::backend::ShowMainForm(*form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(uitest::Window(*form)));
    form->grab = true;
    form->raise = [] { throw runtime::Exception(u"grabbed"); };
    // Starts as a real widget, so the null expected at the end can come only from the sample taken
    // while the box was open.
    QWidget* grabberDuringBox = form->Button1Peer();
    const auto seen = CaptureModal([&] { uitest::Click(uitest::Button(*form, "Button1")); },
                                   [&](QWidget&) {
                                       // Read during the box, not after it: a button that still
                                       // held the mouse would receive the clicks meant for OK.
                                       grabberDuringBox = QWidget::mouseGrabber();
                                       return true;
                                   });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->text, QStringLiteral("grabbed."));
    EXPECT_EQ(grabberDuringBox, nullptr);
}

TEST_F(ExceptionDisplay, ClosingTheMainFormEndsRun)
{
    ThrowingForm* form = nullptr;
    Application->CreateForm(form);
    // Queued before Run, which blocks, and delivered by the loop inside it. The lambda uses the
    // form by reference, which works because Run returns before the variable goes out of scope.
    QTimer::singleShot(50, [&] { uitest::Window(*form)->close(); });
    // Returning from here is the main check: if closing the form did not end the loop, the test
    // would not get past this line.
    Application->Run();
    EXPECT_FALSE(uitest::Window(*form)->isVisible());
}

TEST_F(RootMacroWindow, ApplicationBoxKeepsTheKeyboardWhenTheDisabledWindowIsActivated)
{
    ExpectKeyboardStaysWithModal(button, *window, {false, true});
}

// Enter presses the default button, which the flags choose and which has the
// focus; Escape and the close button answer only where the box has Cancel, or
// OK alone. A key that does not answer leaves the box up.
TEST_F(RootMacroWindow, MessageBoxKeysFollowItsButtons)
{
    using namespace shell;
    // The ways to answer a box without clicking one of its buttons.
    enum class Act { Enter, Escape, Close };
    struct Row {
        const char* label;
        unsigned flags;
        Act act;
        int result;  // 0: the box stays up
        // The button that has the focus before the key is sent. It is the default one even in rows
        // where Escape gives another answer.
        QMessageBox::StandardButton focused;
    };
    // The default flags count the buttons in the order of the box's name: the second of
    // Yes/No/Cancel is No, the third is Cancel. Escape gives IdCancel where Cancel exists and IdOk
    // for OK alone. Yes/No and Abort/Retry/Ignore have neither, so Escape and close leave those
    // boxes up. The icon flags in two rows do not change the answer.
    const Row rows[] = {
        {"OK, Enter", MbOk, Act::Enter, IdOk, QMessageBox::Ok},
        {"OK, Escape", MbOk, Act::Escape, IdOk, QMessageBox::Ok},
        {"OK, close", MbOk | MbIconError, Act::Close, IdOk, QMessageBox::Ok},
        {"OK/Cancel, Enter", MbOkCancel, Act::Enter, IdOk, QMessageBox::Ok},
        {"OK/Cancel, second default", MbOkCancel | MbDefButton2, Act::Enter, IdCancel, QMessageBox::Cancel},
        {"OK/Cancel, Escape", MbOkCancel, Act::Escape, IdCancel, QMessageBox::Ok},
        {"OK/Cancel, close", MbOkCancel, Act::Close, IdCancel, QMessageBox::Ok},
        {"Abort/Retry/Ignore, Enter", MbAbortRetryIgnore, Act::Enter, IdAbort, QMessageBox::Abort},
        {"Abort/Retry/Ignore, second default", MbAbortRetryIgnore | MbDefButton2, Act::Enter, IdRetry,
         QMessageBox::Retry},
        {"Abort/Retry/Ignore, third default", MbAbortRetryIgnore | MbDefButton3, Act::Enter, IdIgnore,
         QMessageBox::Ignore},
        {"Abort/Retry/Ignore, Escape", MbAbortRetryIgnore, Act::Escape, 0, QMessageBox::Abort},
        {"Abort/Retry/Ignore, close", MbAbortRetryIgnore, Act::Close, 0, QMessageBox::Abort},
        {"Yes/No/Cancel, Enter", MbYesNoCancel, Act::Enter, IdYes, QMessageBox::Yes},
        {"Yes/No/Cancel, second default", MbYesNoCancel | MbDefButton2, Act::Enter, IdNo, QMessageBox::No},
        {"Yes/No/Cancel, third default", MbYesNoCancel | MbDefButton3, Act::Enter, IdCancel, QMessageBox::Cancel},
        {"Yes/No/Cancel, Escape", MbYesNoCancel, Act::Escape, IdCancel, QMessageBox::Yes},
        {"Yes/No/Cancel, close", MbYesNoCancel, Act::Close, IdCancel, QMessageBox::Yes},
        {"Yes/No, Enter", MbYesNo, Act::Enter, IdYes, QMessageBox::Yes},
        {"Yes/No, second default", MbYesNo | MbDefButton2 | MbIconQuestion, Act::Enter, IdNo, QMessageBox::No},
        {"Yes/No, Escape", MbYesNo, Act::Escape, 0, QMessageBox::Yes},
        {"Yes/No, close", MbYesNo, Act::Close, 0, QMessageBox::Yes},
        {"Retry/Cancel, Enter", MbRetryCancel, Act::Enter, IdRetry, QMessageBox::Retry},
        {"Retry/Cancel, second default", MbRetryCancel | MbDefButton2, Act::Enter, IdCancel, QMessageBox::Cancel},
        {"Retry/Cancel, Escape", MbRetryCancel, Act::Escape, IdCancel, QMessageBox::Retry},
        {"Retry/Cancel, close", MbRetryCancel, Act::Close, IdCancel, QMessageBox::Retry},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A value outside the expected results, so a call that did not return cannot be taken for
        // an answer.
        int result = -1;
        bool stayedUp = false;
        // Text instead of a flag: if another widget has the focus, the failure message says which
        // one.
        QString focused;
        const auto seen =
            CaptureModal([&] { result = Application->ShowMessageBox(u"t", u"c", row.flags); },
                         [&](QWidget& modal) {
                             auto& box = static_cast<QMessageBox&>(modal);
                             if (QWidget* focus = box.focusWidget())
                                 focused = focus == box.button(row.focused)
                                               ? QStringLiteral("the expected button")
                                               : focus->objectName() + qobject_cast<QAbstractButton*>(focus)->text();
                             switch (row.act) {
                             case Act::Enter:
                                 // Sent to the native window rather than to a widget, so the key
                                 // takes the normal route to whatever has the focus.
                                 QTest::keyClick(modal.windowHandle(), Qt::Key_Return);
                                 break;
                             case Act::Escape:
                                 QTest::keyClick(modal.windowHandle(), Qt::Key_Escape);
                                 break;
                             case Act::Close:
                                 // A message box without an escape button ignores this request,
                                 // which is what the rows with result 0 expect.
                                 modal.close();
                                 break;
                             }
                             // Gives the box time to handle the key or close request before its
                             // visibility is read.
                             QTest::qWait(10);
                             stayedUp = modal.isVisible();
                             // A box that did not answer still blocks ShowMessageBox. Enter
                             // presses its default button and lets the call return.
                             if (stayedUp)
                                 QTest::keyClick(modal.windowHandle(), Qt::Key_Return);
                             // By now the box has been closed here, by the action itself or by the
                             // extra Enter, so CaptureModal has nothing to dismiss.
                             return false;
                         });
        ASSERT_TRUE(seen);
        EXPECT_EQ(focused, QStringLiteral("the expected button"));
        if (row.result == 0) {
            // The result is not compared here, because it comes from the extra Enter: for Yes/No
            // with Escape it would be IdYes.
            EXPECT_TRUE(stayedUp);
        } else {
            EXPECT_FALSE(stayedUp);
            EXPECT_EQ(result, row.result);
        }
    }
}

// Two thousand boxes in a row: every click answered with the same box, the
// window usable afterwards, and memory back where it was after the first hundred.
TEST_F(RootMacroWindow, TwoThousandClicksInARow)
{
    constexpr int Clicks = 2000;
    // In this state the text does not depend on DELPHI, so the test need not set the variable and
    // the same box is due for all the clicks.
    SetRunFromIde(false);
    uitest::ExpectTheSameBoxEveryClick(button, *window, Clicks, QStringLiteral("EXE 実行"),
                                       QStringLiteral("EXE を直接実行しても取得できません"));
}

}  // namespace
