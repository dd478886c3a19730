// buildnote's window and its window message box, in process.
#include "buildnote/window.h"

#include "shell/backend.h"
#include "shell/qt/form_window.h"
#include "ui_support.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QTest>

using shell::Application;
using uitest::CaptureModal;

namespace {

// Checks a form with one button and the message box that a click on it raises, with the program
// run directly and from the IDE. SetUp builds on the shared program fixture and then looks up the
// button, so test bodies can rely on it being non-null. CaptureModal runs the click and returns a
// record of the box it saw; text, owner and disabled windows are compared from that record
// afterwards. The last two tests pass the same button and window to shared helpers for keyboard
// focus and long runs.
class BuildNoteWindow : public uitest::ProgramFixture<TForm1, Form1> {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this test the
        // lookup would go on with a form that may not exist.
        if (HasFatalFailure())
            return;
        button = uitest::Button(*Form1, "Button1");
        ASSERT_NE(button, nullptr);
    }

    QPushButton* button = nullptr;
};

TEST_F(BuildNoteWindow, FormSettings)
{
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(window->size(), QSize(284, 70));
    EXPECT_EQ(button->geometry(), QRect(10, 6, 75, 25));
    EXPECT_EQ(button->text(), QStringLiteral("Button1"));
    // QFont::family() returns the name asked for, even where that face is not installed; the face
    // really used is examined through QFontInfo below.
    EXPECT_EQ(window->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(window->font().pixelSize(), 12);
    // The face the button is really drawn with: proportional, as Windows draws this one, with Japanese glyphs.
    const QFontInfo drawn(button->font());
    EXPECT_FALSE(shell::qt::DrawsFixedWidth(button->font())) << drawn.family().toStdString();
    EXPECT_TRUE(QFontDatabase::writingSystems(drawn.family()).contains(QFontDatabase::Japanese))
        << drawn.family().toStdString();
    EXPECT_EQ(window->focusWidget(), button);
    EXPECT_TRUE(window->findChildren<QScrollBar*>().isEmpty());
    EXPECT_TRUE(window->findChildren<QAbstractScrollArea*>().isEmpty());
}

TEST_F(BuildNoteWindow, ButtonShowsTheSameBoxInBothLaunchStates)
{
    QWidget other;
    other.setObjectName(QStringLiteral("Other"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    struct Row {
        const char* label;
        bool fromIde;
    };
    const Row rows[] = {{"run directly", false}, {"from the IDE", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetRunFromIde(row.fromIde);
        // The second click shows that dismissing the first box left the button usable.
        for (const char* click : {"first click", "second click"}) {
            SCOPED_TRACE(click);
            // The box belongs to Form1 even while another window is active.
            other.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

            const auto seen = CaptureModal([&] { uitest::Click(button); });
            // Must be fatal: the lines below dereference the record.
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->className, QStringLiteral("QMessageBox"));
            EXPECT_EQ(seen->caption, QStringLiteral("結果"));
            EXPECT_EQ(seen->text, QStringLiteral("デバッグ版です"));
            EXPECT_EQ(seen->icon, QMessageBox::Information);
            EXPECT_EQ(seen->buttons, QStringList{QStringLiteral("OK")});
            EXPECT_EQ(seen->owner, window);
            EXPECT_EQ(seen->disabledWindows, QStringList{QStringLiteral("Form1")});
            // Only the owner is blocked; an unrelated top-level window keeps taking input while
            // the box is up.
            EXPECT_TRUE(seen->enabledWindows.contains(QStringLiteral("Other")));

            EXPECT_TRUE(window->isEnabled());
            EXPECT_TRUE(other.isEnabled());
        }
    }
}

TEST_F(BuildNoteWindow, WindowBoxKeepsTheKeyboardWhenTheDisabledWindowIsActivated)
{
    ExpectKeyboardStaysWithModal(button, *window, {false, true});
}

// Two thousand notices in a row, each owned by the window and dismissed; the
// window usable afterwards and memory back where it was after the first hundred.
TEST_F(BuildNoteWindow, TwoThousandClicksInARow)
{
    constexpr int Clicks = 2000;
    uitest::ExpectTheSameBoxEveryClick(button, *window, Clicks, QStringLiteral("結果"),
                                       QStringLiteral("デバッグ版です"));
}

}  // namespace
