// The application icon (Qt): an icon engine that decodes each size when first asked for.
#include "shell/qt/app_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include <array>

namespace shell::qt {
namespace {

constexpr std::array<int, 5> Sizes = {16, 24, 32, 48, 256};
// Sizes up to this one are kept once decoded: together some 17 kB.
constexpr int KeptUpTo = 48;

// The small sizes are raw RGBA in the resource, used where they lie. The
// large one is decoded by the PNG reader built into QtGui: a reader left to
// detect the format would load every image-format plugin to ask each.
QPixmap Decode(int size)
{
    if (size <= KeptUpTo) {
        const QResource raw(QStringLiteral(":/idelaunch/icon-%1.rgba").arg(size));
        if (raw.compressionAlgorithm() != QResource::NoCompression || raw.size() != qint64(size) * size * 4)
            return {};
        return QPixmap::fromImage(QImage(raw.data(), size, size, size * 4, QImage::Format_RGBA8888)
                                      .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QImageReader reader(QStringLiteral(":/idelaunch/icon-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

const QPixmap& Kept(std::size_t index)
{
    // Never destroyed: a pixmap must not outlive the application object.
    static auto* const kept = new std::array<QPixmap, Sizes.size()>;
    if ((*kept)[index].isNull())
        (*kept)[index] = Decode(Sizes[index]);
    return (*kept)[index];
}

// The smallest size that covers the request, else the largest.
std::size_t SourceFor(const QSize& wanted)
{
    for (std::size_t i = 0; i < Sizes.size(); ++i)
        if (Sizes[i] >= wanted.width() && Sizes[i] >= wanted.height())
            return i;
    return Sizes.size() - 1;
}

// While a native window is created: the window system takes every size the
// icon offers, and it shows none above 48 pixels.
int windowSystemAsking = 0;

class LazyIconEngine : public QIconEngine {
public:
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = Sizes[SourceFor(size)];
        return QSize(side, side).boundedTo(size).scaled(size.boundedTo(QSize(side, side)), Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const std::size_t index = SourceFor(size);
        QPixmap pixmap = Sizes[index] <= KeptUpTo ? Kept(index) : Decode(Sizes[index]);
        const QSize actual = actualSize(size, mode, state);
        if (pixmap.size() != actual)
            pixmap = pixmap.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            if (!styled.isNull())
                pixmap = styled;
        }
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        const QSize shown = drawn.deviceIndependentSize().toSize();
        painter->drawPixmap(
            QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                  shown),
            drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (int side : Sizes)
                if (side <= KeptUpTo || !windowSystemAsking)
                    sizes.append(QSize(side, side));
        return sizes;
    }

    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("idelaunch"); }
    QIconEngine* clone() const override { return new LazyIconEngine; }
};

}  // namespace

QIcon ApplicationIcon()
{
    static const QIcon* const icon = new QIcon(new LazyIconEngine);
    return *icon;
}

void SetWindowIcon(QWidget& window)
{
    window.setWindowIcon(ApplicationIcon());
    if (window.testAttribute(Qt::WA_WState_Created))
        return;
    struct Asking {
        Asking() { ++windowSystemAsking; }
        ~Asking() { --windowSystemAsking; }
    } asking;
    window.winId();
}

}  // namespace shell::qt
