// Form geometry on a screen of another pixel density: a scaled form follows
// the screen's PPI, an unscaled one keeps its 96-PPI pixel geometry. The suite
// runs at the native density, at twice that and at one and a half (QT_SCALE_FACTOR).
#include "shell/backend.h"
#include "shell/qt/form_window.h"
#include "ui_support.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdlib>

using shell::Application;

namespace {

template <bool Scaled>
class DensityForm : public shell::Form {
public:
    static const shell::FormSpec& Description()
    {
        static const shell::FormSpec spec{
            .clientWidth = 284,
            .clientHeight = 70,
            .font = {.name = u"Tahoma", .height = -12},
            .scaled = Scaled,
            .controls = {{.kind = shell::ControlKind::Button,
                          .name = "Button1",
                          .bounds = {10, 6, 75, 25},
                          .caption = u"Button1"},
                         {.kind = shell::ControlKind::Edit,
                          .name = "Edit1",
                          .bounds = {10, 40, 200, 21},
                          .caption = u"Edit1",
                          .tabOrder = 1,
                          .font = shell::FontSpec{.name = u"ＭＳ ゴシック", .height = -13}}},
        };
        return spec;
    }
};

double ExpectedScreenScale()
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    return factor ? std::atof(factor) : 1.0;
}

class Density : public uitest::ApplicationFixture {
protected:
    // Device pixels of a length in the window's logical coordinates.
    static int Device(int logical)
    {
        return static_cast<int>(std::lround(logical * QGuiApplication::primaryScreen()->devicePixelRatio()));
    }
};

TEST_F(Density, ScaledFollowsTheScreenUnscaledKeepsPixels)
{
    const double screen = ExpectedScreenScale();
    ASSERT_DOUBLE_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), screen);

    DensityForm<true>* scaled = nullptr;
    DensityForm<false>* unscaled = nullptr;
    Application->CreateForm(scaled);
    Application->CreateForm(unscaled);

    // Qt lays widgets out in whole device-independent pixels, so a length that
    // is odd in device pixels can only be met to within half a ratio; at a
    // fractional ratio any length is also rounded to the device pixel grid.
    const double grid = screen == std::floor(screen) ? 0.0 : 0.5;
    struct Row {
        const char* label;
        QWidget* window;
        double factor;
        double slack;
    };
    const Row rows[] = {{"scaled", uitest::Window(*scaled), screen, grid},
                        {"unscaled", uitest::Window(*unscaled), 1.0, screen / 2 + grid}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto* button = row.window->findChild<QPushButton*>(QStringLiteral("Button1"));
        auto* edit = row.window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        ASSERT_TRUE(button && edit);
        EXPECT_NEAR(Device(row.window->width()), 284 * row.factor, row.slack);
        EXPECT_NEAR(Device(row.window->height()), 70 * row.factor, row.slack);
        EXPECT_NEAR(Device(button->x()), 10 * row.factor, row.slack);
        EXPECT_NEAR(Device(button->width()), 75 * row.factor, row.slack);
        EXPECT_NEAR(Device(row.window->font().pixelSize()), 12 * row.factor, row.slack);
        EXPECT_NEAR(Device(edit->font().pixelSize()), 13 * row.factor, row.slack);
    }
}

TEST(FontSubstitution, WindowsFontsMapToInstalledJapaneseFontsOfTheirPitch)
{
    // As Windows draws them: "ＭＳ ゴシック" fixed-width, "ＭＳ Ｐゴシック" proportional.
    const struct {
        const char* family;
        bool fixed;
    } rows[] = {{"ＭＳ ゴシック", true}, {"ＭＳ Ｐゴシック", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.family);
        const QFont font = shell::qt::FontFor(
            {QString::fromUtf8(row.family).toStdU16String(), -13, shell::FontCharset::ShiftJis}, 1.0);
        const QFontInfo info(font);
        EXPECT_TRUE(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Japanese))
            << info.family().toStdString();
        const QFontMetrics metrics(font);
        EXPECT_TRUE(metrics.inFont(QChar(0x63A5)));  // 接
        // Its Latin glyphs: all one width, or not ("dual"-width Japanese faces call themselves proportional).
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("i")) == metrics.horizontalAdvance(QStringLiteral("W")),
                  row.fixed)
            << info.family().toStdString();
    }
}

}  // namespace
