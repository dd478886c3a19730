// The message box (Qt): a QMessageBox with the native box's buttons, keys and text limits.
#include "shell/qt/message_box.h"

#include "shell/core.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/convert.h"
#include "shell/qt/frame.h"

#include "runtime/utf16.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace shell::qt {
namespace {

// Room a box needs around its text: title bar, margins, icon row, buttons.
constexpr int BoxChromeHeight = 160;
constexpr int BoxChromeWidth = 100;
constexpr QChar Ellipsis(0x2026);

QMessageBox::Icon QtIcon(unsigned flags)
{
    switch (core::MessageBoxIcon(flags)) {
    case core::MessageIcon::Error:
        return QMessageBox::Critical;
    case core::MessageIcon::Question:
        return QMessageBox::Question;
    case core::MessageIcon::Warning:
        return QMessageBox::Warning;
    case core::MessageIcon::Information:
        return QMessageBox::Information;
    case core::MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton QtButton(int id)
{
    switch (id) {
    case IdOk:
        return QMessageBox::Ok;
    case IdCancel:
        return QMessageBox::Cancel;
    case IdAbort:
        return QMessageBox::Abort;
    case IdRetry:
        return QMessageBox::Retry;
    case IdIgnore:
        return QMessageBox::Ignore;
    case IdYes:
        return QMessageBox::Yes;
    case IdNo:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton;
    }
}

// Qt's box picks a button for Escape and the close button by itself (No, Abort);
// a native box without Cancel has no way out but its buttons. Ctrl+C copies
// the whole text, not only what fits, as a native box does.
class Box : public QMessageBox {
public:
    Box(const QString& caption, const QString& text, unsigned flags)
        : QMessageBox(QtIcon(flags), caption, QString(), QMessageBox::NoButton, nullptr), text_(text),
          canCancel_(core::MessageBoxCancelResult(flags) != 0)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            CopyToClipboard();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Escape && !canCancel_) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (!canCancel_) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    void CopyToClipboard() const
    {
        const QString rule = QStringLiteral("---------------------------\n");
        QString buttons;
        for (QAbstractButton* button : this->buttons())
            buttons += button->text().remove(QLatin1Char('&')) + QStringLiteral("   ");
        QGuiApplication::clipboard()->setText(rule + windowTitle() + QLatin1Char('\n') + rule + text_ +
                                              QLatin1Char('\n') + rule + buttons + QLatin1Char('\n') + rule);
    }

    QString text_;
    bool canCancel_;
};

}  // namespace

QString TextFittingBox(const QString& text, const QFont& font, const QRect& workArea)
{
    const QFontMetrics metrics(font);
    // Qt's box wraps at no less than the narrower of half the screen and 500
    // pixels, less its icon and margins; text broken into lines that narrow
    // never makes it wider, however long a line without break points is.
    const int width = std::max(metrics.averageCharWidth() * 8, std::min(workArea.width() / 2, 500) - BoxChromeWidth);
    const int maxLines = std::max(1, (workArea.height() - BoxChromeHeight) / std::max(1, metrics.lineSpacing()));
    const int charsPerLine = std::max(1, width / std::max(1, metrics.averageCharWidth()));
    // Enough for every line even of narrow characters, and no more.
    const qsizetype budget = std::min<qsizetype>(text.size(), qsizetype(maxLines) * charsPerLine * 4);

    QStringList lines;
    qsizetype used = 0;  // characters of text taken into lines, separators included
    for (qsizetype start = 0; start <= budget && lines.size() < maxLines;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0 || end > budget)
            end = budget;
        const QString paragraph = text.mid(start, end - start);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < maxLines;
             line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
            used = start + line.textStart() + line.textLength();
        }
        layout.endLayout();
        if (paragraph.isEmpty() && lines.size() < maxLines) {
            lines << QString();
            used = start;
        }
        if (end >= text.size() || end >= budget)
            break;
        start = end + 1;
        used = start;
    }
    // Text that fits is Qt's to wrap; only a cut text comes in lines of ours.
    if (used >= text.size())
        return text;
    QString shown = lines.join(QLatin1Char('\n'));
    if (used < text.size()) {
        // Room for the ellipsis on the last line, and never half a surrogate pair.
        shown.chop(std::min<qsizetype>(2, shown.size()));
        if (!shown.isEmpty() && runtime::IsHighSurrogate(shown.back().unicode()))
            shown.chop(1);
        shown += Ellipsis;
    }
    return shown;
}

int ShowMessageBox(QWidget* owner, const String& text, const String& caption, unsigned flags, backend::Disable what)
{
    const QString fullText = ToQString(text);
    Box box(ToQString(caption), fullText, flags);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    SetWindowIcon(box);
    const QRect primary = PrimaryWorkArea();
    const QRect workArea = primary.isEmpty() ? QRect(0, 0, 1024, 768) : primary;
    QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QString shown = TextFittingBox(fullText, label ? label->font() : box.font(), workArea);
    box.setText(shown);
    // A screen reader gets the whole text, also where the box shows a part.
    if (label && shown != fullText)
        label->setAccessibleName(fullText);

    const std::vector<int> ids = core::MessageBoxButtons(flags);
    // Plain captions, as the native boxes show them.
    for (int id : ids)
        box.addButton(QtButton(id))->setIcon(QIcon());
    box.setDefaultButton(QtButton(ids[core::MessageBoxDefaultIndex(flags)]));
    const int cancel = core::MessageBoxCancelResult(flags);
    if (cancel)
        box.setEscapeButton(box.button(QtButton(cancel)));
    else
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    RunModal(box, owner, what);
    int result = cancel;
    if (QAbstractButton* clicked = box.clickedButton()) {
        const QMessageBox::StandardButton pressed = box.standardButton(clicked);
        for (int id : ids)
            if (QtButton(id) == pressed)
                result = id;
    }
    return result;
}

}  // namespace shell::qt
