// pathexpand's window, and its button in both launch states against an
// injected process environment, in process.
#include "pathexpand/window.h"

#include "shell/backend.h"
#include "shell/qt/form_window.h"
#include "ui_support.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>

using shell::Application;
using uitest::CaptureModal;

namespace {

// With BDSLIB=L and Platform=P this expands to L\P\debug. The last part is looked up as a variable
// name although it has no $( ), so a variable called debug replaces it.
const QString InitialText = QStringLiteral("$(BDSLIB)\\$(Platform)\\debug");
const QString ResultCaption = QStringLiteral("結果");
// Expected for a click outside the IDE whatever the edit or the environment holds, even for text
// whose expansion would fail.
const QString DirectRunText = QStringLiteral("EXE を直接実行しても取得できません");

class PathExpandWindow : public uitest::ProgramFixture<TForm1, Form1> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A fatal assertion in the base SetUp ends just that function, so without this check the
        // next line could dereference a form that was not created.
        if (HasFatalFailure())
            return;
        button = uitest::Button(*Form1, "Button1");
        edit = window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        // A fatal failure in SetUp keeps the test body from running, which lets the tests use both
        // pointers without checking them again.
        ASSERT_NE(button, nullptr);
        ASSERT_NE(edit, nullptr);
    }

    void TearDown() override
    {
        // The environment belongs to the process and outlives the fixture, so a value left here
        // would change the expansion in the next test. The name debug is on the list because the
        // last part of InitialText is looked up too.
        for (const char* name : {"BDSLIB", "Platform", "debug"})
            unsetenv(name);
        ApplicationFixture::TearDown();
    }

    // Both point at widgets inside the form's window; the fixture looks them up and does not own
    // them.
    QPushButton* button = nullptr;
    QLineEdit* edit = nullptr;
};

// The fields are of the controls' own classes, which the form reaches them by.
TEST_F(PathExpandWindow, EachControlIsOfTheClassOfItsKind)
{
    // FindControl gives the base type, so the casts below test the run-time class. Each control is
    // also tried against the other's class, which must fail.
    shell::TControl* button1 = Form1->FindControl("Button1");
    shell::TControl* edit1 = Form1->FindControl("Edit1");
    EXPECT_NE(dynamic_cast<shell::TButton*>(button1), nullptr);
    EXPECT_EQ(dynamic_cast<shell::TEdit*>(button1), nullptr);
    EXPECT_NE(dynamic_cast<shell::TEdit*>(edit1), nullptr);
    EXPECT_EQ(dynamic_cast<shell::TButton*>(edit1), nullptr);
    // Pointer comparison: the form's field has to be the very object that the lookup by name
    // finds.
    EXPECT_EQ(Form1->Button1, button1);
    EXPECT_EQ(Form1->Edit1, edit1);
}

TEST_F(PathExpandWindow, FormSettings)
{
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    // The design size, which the resizing tests below start from and return to.
    EXPECT_EQ(window->size(), QSize(334, 105));
    EXPECT_EQ(window->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(window->font().pixelSize(), 11);

    EXPECT_EQ(button->geometry(), QRect(10, 35, 75, 25));
    EXPECT_EQ(button->text(), QStringLiteral("Button1"));

    EXPECT_EQ(edit->geometry(), QRect(10, 8, 312, 21));
    EXPECT_EQ(edit->font().family(), QStringLiteral("ＭＳ ゴシック"));
    EXPECT_EQ(edit->font().pixelSize(), 13);
    // family() above just repeats the name that was asked for, even when no such font is
    // installed. This asks about the font really drawn, and QFontInfo names it if the check fails.
    EXPECT_TRUE(shell::qt::DrawsFixedWidth(edit->font())) << QFontInfo(edit->font()).family().toStdString();
    EXPECT_EQ(edit->text(), InitialText);
    // The same text read through the shell's control instead of the Qt widget, so both views have
    // to agree.
    EXPECT_EQ(Form1->Edit1->Text(), InitialText.toStdU16String());

    // Focus starts on the button although the edit lies above it. With two controls, the second
    // Tab has to wrap round to where the focus began.
    EXPECT_EQ(window->focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), button);
}

TEST_F(PathExpandWindow, EditFollowsTheRightEdge)
{
    // Taken before the first resize and compared in all three rows, so a button that moved or
    // stretched would show up at once.
    const QRect buttonBefore = button->geometry();
    struct Row {
        const char* label;
        int widthChange;
        int editWidth;
    };
    // At design width the edit ends at 10 + 312 = 322, which leaves 12 to the right edge of 334.
    // That margin stays: at 434 the edit is 434 - 10 - 12 = 412 wide, at 234 it is 212. Changes
    // count from the design width, not from the previous row, so the last row also shows that no
    // rounding or drift remains.
    const Row rows[] = {{"wider", 100, 412}, {"narrower", -100, 212}, {"back to design size", 0, 312}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        window->resize(334 + row.widthChange, 105);
        // The window system may apply a resize later than the call, so the geometry is read after
        // the new width has arrived.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == 334 + row.widthChange; }));
        EXPECT_EQ(edit->geometry(), QRect(10, 8, row.editWidth, 21));
        EXPECT_EQ(button->geometry(), buttonBefore);
    }
}

// Made lower than its controls, the form scrolls the control Tab moves the
// focus to into view, the edit above the button and both taller than the view.
TEST_F(PathExpandWindow, TabScrollsTheFocusedControlIntoView)
{
    // Widgets get real keyboard focus in an active window, and the scrolling under test follows
    // focus changes.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // A height of 20 is below both the edit's 21 and the button's 25, so neither can be shown
    // whole.
    window->resize(334, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == 20; }));
    // The search can also find a horizontal bar or a hidden one; what counts is the vertical bar
    // now on screen.
    QScrollBar* vertical = nullptr;
    for (QScrollBar* bar : window->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical && bar->isVisible())
            vertical = bar;
    ASSERT_NE(vertical, nullptr);
    // The focused button at y 35 is out of view here and the position is still 0: shrinking the
    // form does not scroll, moving the focus does.
    ASSERT_EQ(vertical->value(), 0);

    ASSERT_EQ(window->focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), edit);
    // The edit's design top is 8, so scrolling by 8 puts its top edge at 0 in the view. The
    // button's 35 below follows in the same way.
    EXPECT_EQ(vertical->value(), 8) << "longer than the view: its top edge shows";
    EXPECT_EQ(edit->y(), 0);
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), button);
    EXPECT_EQ(vertical->value(), 35);
    EXPECT_EQ(button->y(), 0);

    // At full height the scroll offset has to be gone again: the edit returns to y 8 rather than
    // staying at 0.
    window->resize(334, 105);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == 105; }));
    EXPECT_EQ(edit->geometry(), QRect(10, 8, 312, 21));
    EXPECT_EQ(button->geometry(), QRect(10, 35, 75, 25));
}

// Besides the first modal window, counts (and dismisses) any that opens after
// it, so that a second box fails the check instead of blocking the test.
struct Boxes {
    // Empty when the trigger opened no modal window, so callers assert on it before they read it.
    std::optional<uitest::ModalSeen> first;
    int later = 0;
};

// The trigger blocks in the box's own event loop, so everything here happens from inside that
// loop: CaptureModal inspects the first box while the timer watches for later ones.
Boxes CaptureBoxes(const std::function<void()>& trigger)
{
    Boxes boxes;
    // Holds the sweeper back until the first box has been inspected; otherwise a tick could count
    // and dismiss that box before CaptureModal had looked at it.
    bool firstSeen = false;
    QTimer sweeper;
    sweeper.setInterval(5);
    // The lambda refers to boxes and firstSeen, which are declared before the timer. The timer is
    // therefore destroyed first and no tick can reach them after their end.
    QObject::connect(&sweeper, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!firstSeen || !modal || !modal->isVisible())
            return;
        ++boxes.later;
        // A message box without an escape button ignores close(), so a dialog is ended with
        // done(), which it cannot refuse.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(0);
        else
            modal->close();
    });
    // Has to run before the trigger, which does not return until its box is gone.
    sweeper.start();
    boxes.first = CaptureModal(trigger, [&](QWidget&) {
        firstSeen = true;
        // True leaves the dismissing of the box to CaptureModal.
        return true;
    });
    return boxes;
}

// One click: the launch state, the environment and the edit text that go in, and the box that has
// to come out.
struct ClickCase {
    const char* label;
    bool fromIde;
    const char* bdslib;  // nullptr: unset
    const char* platform;
    const char* debug;
    QString editText;
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

TEST_F(PathExpandWindow, ButtonShowsTheExpansionOnlyFromTheIde)
{
    // Position 4 counts from one: in the text 100% the incomplete escape starts at the fourth
    // character.
    const QString error = QStringLiteral("URL 表記用エンコード（%XX）文字列のエラー：位置 - 4.");
    const QString title = QStringLiteral("ui_pathexpand");
    // The error box takes this title as its caption, so a wrong title is reported here and not as
    // a puzzling mismatch in one row.
    ASSERT_EQ(Application->Title(), title.toStdU16String());
    const auto none = QMessageBox::NoIcon;
    const ClickCase cases[] = {
        {"from the IDE", true, "L", "P", nullptr, InitialText, ResultCaption, QStringLiteral("L\\P\\debug"), none},
        {"from the IDE, platform ends in a backslash", true, "L", "P\\", nullptr, InitialText, ResultCaption,
         QStringLiteral("L\\P\\debug"), none},
        {"from the IDE, every part set", true, "L", "P", "Release", InitialText, ResultCaption,
         QStringLiteral("L\\P\\Release"), none},
        {"from the IDE, the IDE's profile", true, "C:\\Program Files\\IDE\\lib", "Win32", nullptr, InitialText,
         ResultCaption, QStringLiteral("C:\\Program Files\\IDE\\lib\\Win32\\debug"), none},
        {"from the IDE, nothing set", true, nullptr, nullptr, nullptr, InitialText, ResultCaption,
         QStringLiteral("BDSLIB\\Platform\\debug"), none},
        {"from the IDE, user's own text", true, "L", "P", nullptr, QStringLiteral(" $(Platform)/bin "), ResultCaption,
         QStringLiteral("P\\bin"), none},
        {"from the IDE, empty edit", true, "L", "P", nullptr, QString(), ResultCaption, QString(), none},
        // Text a user may paste: the text ends at a NUL, CR and LF end a part,
        // a lone surrogate is no character: UTF-8 holds U+FFFD for it, as on Windows.
        {"from the IDE, embedded NUL", true, "L", "P", nullptr,
         QStringLiteral("$(BDSLIB)") + QChar(0) + QStringLiteral("\\x"), ResultCaption, QStringLiteral("L"), none},
        {"from the IDE, CR and LF", true, "L", "P", nullptr, QStringLiteral("$(BDSLIB)\r\n$(Platform)"), ResultCaption,
         QStringLiteral("L\\P"), none},
        {"from the IDE, lone surrogates", true, "L", "P", nullptr,
         QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b\\") + QChar(0xDC00), ResultCaption,
         QStringLiteral("a\uFFFDb\\\uFFFD"), none},
        {"from the IDE, truncated escape", true, "L", "P", nullptr, QStringLiteral("100%"), title, error,
         QMessageBox::Critical},
        {"run directly", false, "L", "P", nullptr, InitialText, ResultCaption, DirectRunText, none},
        {"run directly, nothing set", false, nullptr, nullptr, nullptr, InitialText, ResultCaption, DirectRunText,
         none},
        {"run directly, text that would fail", false, "L", "P", nullptr, QStringLiteral("100%"), ResultCaption,
         DirectRunText, none},
        {"run directly, empty edit", false, "L", "P", nullptr, QString(), ResultCaption, DirectRunText, none},
    };

    // An application box: every other window is disabled too, not just its owner.
    QWidget other;
    // The captured list of disabled windows holds object names, so this window needs one to be
    // recognised.
    other.setObjectName(QStringLiteral("Other"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.label);
        SetRunFromIde(c.fromIde);
        // Showing the other window or closing the previous box may have moved the activation, and
        // the box is expected to be owned by this window.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        const std::pair<const char*, const char*> variables[] = {
            {"BDSLIB", c.bdslib}, {"Platform", c.platform}, {"debug", c.debug}};
        // A null value has to be unset explicitly: after the row with debug=Release, the next row
        // would otherwise end in Release instead of debug.
        for (const auto& [name, value] : variables) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        edit->setText(c.editText);

        const Boxes boxes = CaptureBoxes([&] { uitest::Click(button); });
        ASSERT_TRUE(boxes.first);
        const uitest::ModalSeen& seen = *boxes.first;
        EXPECT_EQ(boxes.later, 0);
        EXPECT_EQ(seen.className, QStringLiteral("QMessageBox"));
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen.owner, window);
        // The count together with the two names proves that exactly these windows were disabled,
        // in whatever order they are listed.
        EXPECT_EQ(seen.disabledWindows.size(), 2);
        EXPECT_TRUE(seen.disabledWindows.contains(QStringLiteral("Form1")));
        EXPECT_TRUE(seen.disabledWindows.contains(QStringLiteral("Other")));

        // The result goes to the box alone; the edit keeps its text, including the rows with a NUL
        // or line breaks in it.
        EXPECT_EQ(edit->text(), c.editText);
        EXPECT_TRUE(window->isEnabled());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(other.isEnabled());
    }
}

TEST_F(PathExpandWindow, ApplicationBoxKeepsTheKeyboardWhenTheDisabledWindowIsActivated)
{
    ExpectKeyboardStaysWithModal(button, *window, {false, true});
}

// However long the result and however many places it may break, the box
// appears at once, fits the work area with its buttons, shows a visibly cut
// text, and keeps the whole of it for screen readers and for Ctrl+C.
TEST_F(PathExpandWindow, LongResultsGiveABoxThatFitsTheWorkArea)
{
    struct Row {
        const char* label;
        QString value;  // of A
        QString editText;
        QString result;
    };
    // The separator goes between the pieces and not after the last: three times x with a backslash
    // gives x\x\x.
    auto repeated = [](const QString& piece, int times, const QString& between = {}) {
        QStringList parts;
        for (int i = 0; i < times; ++i)
            parts << piece;
        return parts.join(between);
    };
    const QString x128(128, QLatin1Char('x'));
    const QString x1024(1024, QLatin1Char('y'));
    const QString words = repeated(QStringLiteral("w "), 50000);
    // 8191 references of 4 characters make 32764, just under a line edit's default limit of 32767.
    // Neighbouring references are joined by a backslash, so the first result has 8191 * 128 + 8190
    // = 1056638 characters. In the third row 30000 typed characters shrink to 10000 percent signs.
    const Row rows[] = {
        {"a million characters", x128, repeated(QStringLiteral("$(A)"), 8191),
         repeated(x128, 8191, QStringLiteral("\\"))},
        {"eight million characters", x1024, repeated(QStringLiteral("$(A)"), 8191),
         repeated(x1024, 8191, QStringLiteral("\\"))},
        {"ten thousand break points", QString(), repeated(QStringLiteral("%25"), 10000), QString(10000, u'%')},
        {"many short words", words, QStringLiteral("$(A)"), words},
    };
    SetRunFromIde(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Kept in a variable so that the bytes stay valid while setenv reads them.
        const QByteArray value = row.value.toUtf8();
        if (row.value.isEmpty())
            unsetenv("A");
        else
            setenv("A", value.constData(), 1);
        edit->setText(row.editText);
        // A line edit silently cuts text beyond its maximum length, and a cut input could not give
        // the expected result.
        ASSERT_EQ(edit->text().size(), row.editText.size());

        QElapsedTimer clock;
        qint64 appeared = -1;
        const auto seen = CaptureModal(
            [&] {
                clock.start();
                uitest::Click(button);
            },
            [&](QWidget& modal) {
                appeared = clock.elapsed();
                // Work area, frame and button are all compared in global coordinates. The frame
                // includes the title bar, which has to fit as well.
                const QRect work = modal.screen()->availableGeometry();
                EXPECT_TRUE(work.contains(modal.frameGeometry()))
                    << "box " << modal.frameGeometry().width() << "x" << modal.frameGeometry().height();
                auto& box = static_cast<QMessageBox&>(modal);
                QAbstractButton* ok = box.button(QMessageBox::Ok);
                EXPECT_TRUE(ok && work.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
                // Shown in lines of its own, then cut.
                const QString shown = box.text();
                EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
                // Without the ellipsis and the line breaks added for display, what remains has to
                // be a true prefix of the result: shorter, and equal as far as it goes.
                QString unbroken = shown.chopped(1);
                if (!row.result.contains(QLatin1Char('\n')))
                    unbroken.remove(QLatin1Char('\n'));
                EXPECT_LT(unbroken.size(), row.result.size());
                EXPECT_TRUE(row.result.startsWith(unbroken));
                // The name Qt gives the label inside a message box. Its accessible name carries
                // the full text although the visible one is cut.
                const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                EXPECT_TRUE(label && label->accessibleName() == row.result);
                // Emptied first, so that a copy left by an earlier row cannot pass for this one.
                QGuiApplication::clipboard()->clear();
                QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
                EXPECT_TRUE(
                    QGuiApplication::clipboard()->text().contains(QLatin1Char('\n') + row.result + QLatin1Char('\n')));
                return true;
            },
            10000);
        ASSERT_TRUE(seen);
        std::cout << "[ figures  ] " << row.label << ": box up " << appeared << " ms after the click\n";
    }
    // TearDown does not clear this variable, so the test that sets it does.
    unsetenv("A");
}

// Two thousand expansions and then two thousand error boxes for a truncated
// escape (an exception through the shell's display each time): every click
// answered, the edit text left alone, memory back where it was after the
// first hundred of each.
TEST_F(PathExpandWindow, TwoThousandResultsAndTwoThousandErrorBoxesInARow)
{
    constexpr int Clicks = 2000;
    struct Row {
        const char* label;
        QString editText;
        QString caption;
        QString text;
    };
    const Row rows[] = {
        {"results", InitialText, ResultCaption, QStringLiteral("L\\P\\debug")},
        {"error boxes", QStringLiteral("100%"), QStringLiteral("ui_pathexpand"),
         QStringLiteral("URL 表記用エンコード（%XX）文字列のエラー：位置 - 4.")},
    };
    // Set once for both rows. The variable debug stays unset, which leaves the last part of the
    // result as debug.
    SetRunFromIde(true);
    setenv("BDSLIB", "L", 1);
    setenv("Platform", "P", 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        edit->setText(row.editText);
        uitest::ExpectTheSameBoxEveryClick(button, *window, Clicks, row.caption, row.text);
        EXPECT_EQ(edit->text(), row.editText);
    }
}

}  // namespace
