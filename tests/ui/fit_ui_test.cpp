// A program's main form at the screen density the suite runs at: a form with
// Scaled on grows with the screen, one with it off keeps its 96-PPI pixel
// layout, no caption or text is cut, and shrunk below its controls the form
// shows scroll bars only where the program has them. Built once per program.
#include UITEST_PROGRAM_HEADER

#include "shell/backend.h"
#include "ui_support.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

class ProgramAtDensity : public uitest::ProgramFixture<TForm1, Form1> {
protected:
    // Device pixels for each device-independent pixel: 1.0 at 96 PPI, 1.5 at 144 PPI.
    static double Ratio() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }
    // Qt reports geometry in device-independent pixels, while the checks are made in device
    // pixels: a width of 100 at a ratio of 1.5 is 150 on the screen.
    static double Device(int logical) { return logical * Ratio(); }
};

TEST_F(ProgramAtDensity, ScaledGrowsUnscaledKeepsPixels)
{
    const shell::FormSpec& spec = TForm1::Description();
    const double ratio = Ratio();
    // At a ratio of 1.5 a form 200 wide must cover 300 device pixels when scaled. Unscaled it must
    // still cover 200, which is about 133 of Qt's pixels.
    const double factor = spec.scaled ? ratio : 1.0;
    // Widgets sit on whole device-independent pixels: an unscaled length is
    // met to within half of one of them, and a fractional ratio puts any
    // length within half a device pixel of its ideal.
    const bool whole = ratio == std::floor(ratio);
    // Scaled at a ratio of 2 the slack is 0, so the match must be exact. Unscaled at 2 it is 1: a
    // width of 75 needs 37.5 of Qt's pixels, gets 38 and covers 76. Unscaled at 1.5 it is 0.75 +
    // 0.5 = 1.25.
    const double slack = (spec.scaled ? 0.0 : ratio / 2) + (whole ? 0.0 : 0.5);
    SCOPED_TRACE(testing::Message() << "ratio " << ratio << (spec.scaled ? ", scaled" : ", unscaled"));

    EXPECT_NEAR(Device(window->width()), spec.clientWidth * factor, slack);
    EXPECT_NEAR(Device(window->height()), spec.clientHeight * factor, slack);
    // The description may give the height as a negative number, such as -12 for 12 pixels, while
    // pixelSize is positive; hence the abs.
    EXPECT_NEAR(Device(window->font().pixelSize()), std::abs(spec.font.height) * factor, slack);
    for (const shell::ControlSpec& control : spec.controls) {
        SCOPED_TRACE(control.name);
        auto* widget = window->findChild<QWidget*>(QString::fromStdString(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_NEAR(Device(widget->x()), control.bounds.left * factor, slack);
        EXPECT_NEAR(Device(widget->y()), control.bounds.top * factor, slack);
        EXPECT_NEAR(Device(widget->width()), control.bounds.width * factor, slack);
        EXPECT_NEAR(Device(widget->height()), control.bounds.height * factor, slack);
        // A control's font is optional. One without its own font is not measured here, as the
        // window's font was checked above.
        if (control.font) {
            EXPECT_NEAR(Device(widget->font().pixelSize()), std::abs(control.font->height) * factor, slack);
        }
    }
}

TEST_F(ProgramAtDensity, NothingIsCut)
{
    const QRect client = window->rect();
    for (const shell::ControlSpec& control : TForm1::Description().controls) {
        SCOPED_TRACE(control.name);
        auto* widget = window->findChild<QWidget*>(QString::fromStdString(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(client.contains(widget->geometry())) << "outside the client area";
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // The widget's own initStyleOption is protected, so the option is filled by hand:
            // initFrom copies the state and rectangle, and the text is added after it.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics metrics = button->fontMetrics();
            // An ampersand that marks a mnemonic is measured as a character here, so the check
            // errs towards asking for more room.
            EXPECT_LE(metrics.horizontalAdvance(button->text()), contents.width());
            EXPECT_LE(metrics.height(), contents.height());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            // The frame width starts at 0 in a new option. Left so, the contents rectangle would
            // take in the frame, and text running under it would pass.
            option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
            const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            const QFontMetrics metrics = edit->fontMetrics();
            EXPECT_LE(metrics.height(), contents.height()) << "a line of text is taller than the field";
            EXPECT_LE(metrics.horizontalAdvance(edit->text()), contents.width()) << edit->text().toStdString();
        }
    }
}

// Whether the program's form scrolls; the two unscaled forms have their bars hidden.
bool ProgramScrolls()
{
    // UITEST_PROGRAM is compared with these names by content. A program added to this suite needs
    // a row here.
    const std::pair<const char*, bool> programs[] = {
        {"rootmacro", true}, {"pathexpand", true}, {"logingate", false}, {"buildnote", false}};
    for (const auto& [name, scrolls] : programs)
        if (std::strcmp(name, UITEST_PROGRAM) == 0)
            return scrolls;
    // A missing row fails the test instead of quietly passing as a form without bars. The failure
    // is non-fatal because a fatal one cannot be raised in a function that returns a value.
    ADD_FAILURE() << "unknown program " << UITEST_PROGRAM;
    return false;
}

// Gives nullptr both when no such bar exists and when it exists but is hidden, since a bar may
// stay as a hidden child once it is no longer needed.
QScrollBar* ShownBar(const QWidget& window, Qt::Orientation orientation)
{
    for (QScrollBar* bar : window.findChildren<QScrollBar*>())
        if (bar->orientation() == orientation && bar->isVisible())
            return bar;
    return nullptr;
}

TEST_F(ProgramAtDensity, ShrunkBelowItsControlsOnlyAScrollingFormShowsScrollBars)
{
    const bool scrolls = ProgramScrolls();
    const shell::ControlSpec& first = TForm1::Description().controls.front();
    auto* control = window->findChild<QWidget*>(QString::fromStdString(first.name));
    ASSERT_NE(control, nullptr);
    // Taken before any resize, as the later positions are measured against it. right() and
    // bottom() name the last pixel inside: a control at 10,6 sized 75 by 25 gives 84 and 30, so
    // the small size below becomes 42 by 15.
    const QRect atDesignSize = control->geometry();
    const QSize designSize = window->size();
    EXPECT_TRUE(window->findChildren<QScrollBar*>().isEmpty()) << "a scroll bar made before any was needed";

    // Narrower and lower than the first control's far corner.
    const QSize small(atDesignSize.right() / 2, atDesignSize.bottom() / 2);
    window->resize(small);
    // The window system may settle the size later, so the bars are looked up only after it has
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == small; }));
    QScrollBar* horizontal = ShownBar(*window, Qt::Horizontal);
    QScrollBar* vertical = ShownBar(*window, Qt::Vertical);
    if (!scrolls) {
        EXPECT_EQ(horizontal, nullptr);
        EXPECT_EQ(vertical, nullptr);
        // Without bars the control is simply cut by the window edge; it must neither move nor
        // shrink.
        EXPECT_EQ(control->geometry(), atDesignSize);
    } else {
        ASSERT_NE(horizontal, nullptr);
        ASSERT_NE(vertical, nullptr);
        EXPECT_EQ(horizontal->geometry().bottom(), window->height() - 1) << "along the bottom edge";
        EXPECT_EQ(vertical->geometry().right(), window->width() - 1) << "along the right edge";
        // The range must reach the control's last pixel: with right() at 84 and a page of 42, the
        // maximum has to be at least 85 - 42 = 43.
        EXPECT_GE(horizontal->maximum(), atDesignSize.right() + 1 - horizontal->pageStep());
        // One bar is moved by a single step and the other by a page, so both kinds of step are
        // covered, and the differing amounts would show up swapped axes.
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        horizontal->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_GT(vertical->value(), 0);
        EXPECT_GT(horizontal->value(), 0);
        // A control at 10,6 with the bars at 30 and 4 must stand at -20,2.
        EXPECT_EQ(control->pos(), atDesignSize.topLeft() - QPoint(horizontal->value(), vertical->value()))
            << "the control moves with the scroll position";
    }

    // The bars were left scrolled on purpose: growing back must also return the scroll position to
    // 0, or the control would stay shifted.
    window->resize(designSize);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == designSize; }));
    EXPECT_EQ(ShownBar(*window, Qt::Horizontal), nullptr);
    EXPECT_EQ(ShownBar(*window, Qt::Vertical), nullptr);
    EXPECT_EQ(control->geometry(), atDesignSize) << "back in its place at the design size";
}

}  // namespace
