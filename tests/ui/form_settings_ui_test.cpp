// The form settings the Qt backend reads beyond geometry: the border style
// (a dialog border keeps its size and has no maximize button) and the font's
// character set (a face without that script is backed by one with it).
#include "shell/backend.h"
#include "shell/qt/form_window.h"
#include "tests/forms/border_form.h"
#include "ui_support.h"

#include <QFontDatabase>
#include <QWidget>

#include <algorithm>

using shell::Application;

namespace {

class FormSettings : public uitest::ApplicationFixture { };

TEST_F(FormSettings, DialogBorderKeepsItsSizeAndHasNoMaximizeButton)
{
    BorderForm<shell::BorderStyle::Dialog>* dialog = nullptr;
    BorderForm<shell::BorderStyle::Sizeable>* sizeable = nullptr;
    Application->CreateForm(dialog);
    Application->CreateForm(sizeable);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(sizeable, nullptr);
    const QWidget* fixed = uitest::Window(*dialog);
    const QWidget* free = uitest::Window(*sizeable);
    EXPECT_EQ(fixed->minimumSize(), QSize(200, 60));
    EXPECT_EQ(fixed->maximumSize(), QSize(200, 60));
    EXPECT_FALSE(fixed->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_NE(free->minimumSize(), free->maximumSize());
    EXPECT_TRUE(free->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(FormFont, TheCharacterSetBacksTheFaceWithAFontOfItsScript)
{
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    ASSERT_FALSE(japanese.isEmpty()) << "no font with Japanese glyphs is installed";
    struct Case {
        const char* label;
        shell::FontSpec spec;
        QStringList families;
    };
    // The default font (a proportional sans) stands in for a face not installed:
    // the Japanese face behind it is proportional too, whatever the order.
    const auto proportional = std::find_if(japanese.begin(), japanese.end(), [](const QString& family) {
        return !shell::qt::DrawsFixedWidth(QFont(family));
    });
    ASSERT_NE(proportional, japanese.end()) << "no proportional font with Japanese glyphs is installed";
    const Case cases[] = {
        {"Shift-JIS, face not installed",
         {u"No Such Face", -12, shell::FontCharset::ShiftJis},
         {QStringLiteral("No Such Face"), *proportional}},
        {"Shift-JIS, face with Japanese glyphs",
         {u"IPAPGothic", -12, shell::FontCharset::ShiftJis},
         {QStringLiteral("IPAPGothic")}},
        {"default set, face not installed",
         {u"No Such Face", -12, shell::FontCharset::Default},
         {QStringLiteral("No Such Face")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(shell::qt::FontFor(c.spec, 1.0).families(), c.families);
    }
}

}  // namespace
