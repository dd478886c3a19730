// icon_lookup THEME_DIR... -- NAME IMAGE_ROOT: looks NAME up in the hicolor
// theme through the given theme folders, as a Qt desktop program does, and
// checks that each size it finds is the image installed under IMAGE_ROOT.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const qsizetype split = args.indexOf(QStringLiteral("--"));
    if (split < 1 || args.size() != split + 3) {
        std::fprintf(stderr, "usage: icon_lookup THEME_DIR... -- NAME IMAGE_ROOT\n");
        return 2;
    }
    const QString name = args[split + 1];
    const QString root = args[split + 2];
    QIcon::setThemeSearchPaths(args.mid(0, split));
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) {
        std::fprintf(stderr, "no icon %s in the hicolor theme\n", qPrintable(name));
        return 1;
    }
    int failures = 0;
    for (int size : {16, 24, 32, 48, 256}) {
        const QString file = QStringLiteral("%1/hicolor/%2x%2/apps/%3.png").arg(root).arg(size).arg(name);
        const QImage installed = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage found =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const bool same = !installed.isNull() && found == installed;
        std::printf("%dx%d: %s\n", size, size, same ? "found, the installed image" : "wrong or missing");
        failures += same ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
