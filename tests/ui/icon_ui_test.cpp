// The application icon: every size the same picture as the packaged PNGs,
// and on every window, box and dialog the shell opens.
#include "shell/qt/access.h"
#include "shell/qt/app_icon.h"
#include "shell/shell.h"
#include "ui_support.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <string>

using uitest::CaptureModal;

namespace {

// Compares the application icon pixel by pixel with the packaged PNGs and checks that the shell's
// boxes and login dialog carry it. Packaged loads the reference picture and FirstDifference
// reports a mismatch as text, so a failed expectation names the pixel. Both sides are first
// converted to one premultiplied format, since a format mismatch counts as a difference. This list
// gives the sizes availableSizes must report, in this order; the window test repeats their number
// as a literal 5, so the two change together.
const int Sizes[] = {16, 24, 32, 48, 256};

QImage Packaged(int size)
{
    return QImage(QStringLiteral(ICON_DIR "/icon-%1.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Where two pictures first differ ("none" when every pixel is the same; the
// decoded PNG also carries a colour space, which is no part of the picture).
std::string FirstDifference(const QImage& a, const QImage& b)
{
    // Equal sizes are established first, so the loop bounds taken from a are valid for b too.
    if (a.size() != b.size() || a.format() != b.format())
        return "size or format differs";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       QString::number(a.pixel(x, y), 16).toStdString() + " against " +
                       QString::number(b.pixel(x, y), 16).toStdString();
    return "none";
}

TEST(ApplicationIcon, EverySizeIsThePackagedPicture)
{
    const QIcon icon = shell::qt::ApplicationIcon();
    QList<QSize> expected;
    for (int size : Sizes)
        expected.append(QSize(size, size));
    EXPECT_EQ(icon.availableSizes(), expected);
    for (int size : Sizes) {
        SCOPED_TRACE(size);
        const QImage packaged = Packaged(size);
        // A PNG that fails to load gives a null image of size 0x0, which stops the test here.
        ASSERT_EQ(packaged.size(), QSize(size, size));
        // Asked twice: the kept sizes and the one decoded afresh alike.
        for (int round = 0; round < 2; ++round) {
            const QImage shown =
                icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(FirstDifference(shown, packaged), "none");
        }
    }
}

TEST(ApplicationIcon, OtherSizesComeFromTheNextLargerPicture)
{
    const QIcon icon = shell::qt::ApplicationIcon();
    // There is no 20 pixel picture, so a larger one is scaled down to exactly 20.
    EXPECT_EQ(icon.actualSize(QSize(20, 20)), QSize(20, 20));
    EXPECT_EQ(icon.pixmap(QSize(20, 20), 1.0).size(), QSize(20, 20));
    // Beyond the largest picture nothing is scaled up: 512 yields 256.
    EXPECT_EQ(icon.actualSize(QSize(512, 512)), QSize(256, 256));
    // The picture stays square, so the shorter side decides: 64x40 gives 40x40.
    EXPECT_EQ(icon.pixmap(QSize(64, 40), 1.0).size(), QSize(40, 40));
    EXPECT_FALSE(icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).isNull());
}

class ShellWindows : public uitest::ApplicationFixture { };

TEST_F(ShellWindows, BoxesAndTheLoginDialogCarryTheIcon)
{
    QWidget owner;
    owner.show();
    const auto check = [](QWidget& modal) {
        EXPECT_EQ(modal.windowIcon().availableSizes().size(), 5);
        EXPECT_EQ(FirstDifference(modal.windowIcon()
                                      .pixmap(QSize(48, 48), 1.0)
                                      .toImage()
                                      .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                  Packaged(48)),
                  "none");
        // True leaves the closing of the box to CaptureModal.
        return true;
    };
    EXPECT_TRUE(CaptureModal([] { shell::Application->ShowMessageBox(u"text", u"caption", shell::MbOk); }, check));
    EXPECT_TRUE(CaptureModal(
        [] { shell::Application->ShowMessageBox(u"text", u"caption", shell::MbOk | shell::MbIconError); }, check));
    EXPECT_TRUE(CaptureModal([&] { shell::MessageBoxW(shell::qt::HandleOf(&owner), u"text", u"caption", shell::MbOk); },
                             check));
    shell::String user, password;
    EXPECT_TRUE(CaptureModal([&] { shell::LoginDialog(u"db", user, password); }, check));
}

}  // namespace
