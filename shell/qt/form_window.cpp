// A form description realised as a Qt widget with push buttons and line edits.
#include "shell/qt/form_window.h"

#include "shell/core.h"
#include "shell/qt/access.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/convert.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace shell::qt {
namespace {

class NativeControlPeer : public ControlPeer {
public:
    explicit NativeControlPeer(QWidget* widget) : widget_(widget) { }
    String Text() const override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(widget_))
            return FromQString(edit->text());
        if (auto* button = qobject_cast<QPushButton*>(widget_))
            return FromQString(button->text());
        return {};
    }
    void SetText(const String& text) override
    {
        if (auto* edit = qobject_cast<QLineEdit*>(widget_))
            edit->setText(ToQString(text));
        else if (auto* button = qobject_cast<QPushButton*>(widget_))
            button->setText(ToQString(text));
    }

private:
    QWidget* widget_;
};

Qt::WindowFlags FlagsFor(const FormSpec& spec)
{
    // CustomizeWindowHint switches off Qt's default title bar buttons, so only the ones added
    // below are requested.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (spec.borderIcons & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (spec.borderIcons & biMinimize)
        flags |= Qt::WindowMinimizeButtonHint;
    // A maximize icon counts only on a sizeable form; with any other border style the bit is
    // ignored.
    if ((spec.borderIcons & biMaximize) && spec.borderStyle == BorderStyle::Sizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// A plain top-level widget would read as a "filler" to a screen reader.
QAccessibleInterface* FormAccessible(const QString& className, QObject* object)
{
    // FormWindow declares no meta-object of its own, so Qt asks for it under the name "QWidget".
    // Plain widgets arrive under that name too, hence the dynamic_cast; a null result lets Qt go
    // on to its other factories.
    if (className != QLatin1String("QWidget"))
        return nullptr;
    if (auto* window = dynamic_cast<FormWindow*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

}  // namespace

// By the glyphs, not the font's own flag: Japanese fixed-width faces are
// "dual" width (full-width kana and kanji), which the flag calls proportional.
bool DrawsFixedWidth(const QFont& font)
{
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

QFont FontFor(const FontSpec& spec, double scale)
{
    QFont font(ToQString(spec.name));
    const int pixels = core::ScaleLength(spec.height < 0 ? -spec.height : spec.height, scale);
    font.setPixelSize(pixels > 0 ? pixels : 1);
    // The character set names the script the text is in: a face without it
    // (as found, its substitutes applied) is backed by one that has it,
    // before any other fallback, and of the same pitch, so that a
    // proportional face is never drawn fixed-width or the other way round.
    if (spec.charset == FontCharset::ShiftJis) {
        const QFontInfo found(font);
        if (!QFontDatabase::writingSystems(found.family()).contains(QFontDatabase::Japanese)) {
            const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
            const bool fixed = DrawsFixedWidth(font);
            const auto alike = std::find_if(japanese.begin(), japanese.end(), [&](const QString& family) {
                return DrawsFixedWidth(QFont(family)) == fixed;
            });
            if (!japanese.isEmpty())
                font.setFamilies({font.family(), alike != japanese.end() ? *alike : japanese.front()});
        }
    }
    return font;
}

double ScaleFor(const FormSpec& spec, const QScreen* screen)
{
    // Qt already maps device-independent pixels to device pixels by the
    // device pixel ratio; the form's own scale is applied on top of that.
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    // With 96 logical dots per inch and a ratio of 2 this is 192. Against a 96 design, a form
    // scale of 2 is then divided by the ratio to 1, and Qt supplies the doubling. With no screen
    // the design value stands in, as if the form were shown at its own density.
    const double devicePpi = screen ? screen->logicalDotsPerInch() * ratio : spec.designPixelsPerInch;
    return core::FormScale(spec.scaled, devicePpi, spec.designPixelsPerInch) / ratio;
}

FormWindow::FormWindow(Form& form, const FormSpec& spec, std::vector<std::unique_ptr<TControl>>& controls)
    : QWidget(nullptr, FlagsFor(spec)), spec_(spec)
{
    static const bool accessibleAsWindow = (QAccessible::installFactory(FormAccessible), true);
    (void)accessibleAsWindow;
    setObjectName(QString::fromStdString(form.Name()));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(ToQString(spec.caption));
    SetWindowIcon(*this);

    scale_ = ScaleFor(spec, QGuiApplication::primaryScreen());
    designWidth_ = core::ScaleLength(spec.clientWidth, scale_);
    designHeight_ = core::ScaleLength(spec.clientHeight, scale_);
    viewWidth_ = designWidth_;
    viewHeight_ = designHeight_;
    extent_ = core::ControlsExtent(spec.controls, scale_);
    resize(designWidth_, designHeight_);
    if (spec.borderStyle == BorderStyle::Dialog)
        setFixedSize(designWidth_, designHeight_);
    setFont(FontFor(spec.font, scale_));

    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    QWidget* previous = nullptr;
    for (std::size_t index : core::TabOrder(spec.controls)) {
        QWidget* widget = AddControl(form, spec.controls[index], controls);
        if (previous)
            QWidget::setTabOrder(previous, widget);
        else
            widget->setFocus(Qt::OtherFocusReason);
        previous = widget;
    }
}

QWidget* FormWindow::AddControl(Form& form, const ControlSpec& control,
                                std::vector<std::unique_ptr<TControl>>& controls)
{
    QWidget* widget = nullptr;
    if (control.kind == ControlKind::Edit) {
        auto* edit = new QLineEdit(ToQString(control.caption), this);
        // The form sets no limit; Qt's default would cut a long paste silently.
        edit->setMaxLength(std::numeric_limits<int>::max());
        // No label names the field, so a screen reader reads its control name.
        edit->setAccessibleName(QString::fromStdString(control.name));
        widget = edit;
    } else {
        auto* button = new QPushButton(ToQString(control.caption), this);
        // Return presses the focused button, as on the forms' own platform.
        button->setAutoDefault(true);
        widget = button;
        if (control.onClick) {
            const Binding binding = control.onClick;
            QObject::connect(button, &QPushButton::clicked, button, [&form, binding, name = control.name] {
                if (TControl* sender = form.FindControl(name))
                    Application->Dispatch(binding, form, *sender);
            });
        }
    }
    widget->setObjectName(QString::fromStdString(control.name));
    if (control.font)
        widget->setFont(FontFor(*control.font, scale_));
    const Bounds scaled = core::ScaleBounds(control.bounds, scale_);
    widget->setGeometry(scaled.left, scaled.top, scaled.width, scaled.height);
    placed_.push_back({widget, scaled, control.anchors});
    controls.push_back(MakeControl(control.kind, control.name, std::make_unique<NativeControlPeer>(widget)));
    return widget;
}

FormWindow::~FormWindow() { QObject::disconnect(followFocus_); }

void FormWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Must come first: it sets the view size and the bar ranges that LayOutControls reads.
    UpdateScrollBars();
    LayOutControls();
}

QScrollBar* FormWindow::MakeScrollBar(Qt::Orientation orientation)
{
    if (!followFocus_)
        followFocus_ = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            for (const Placed& p : placed_)
                if (p.widget == now)
                    ScrollIntoView(p);
        });
    auto* bar = new QScrollBar(orientation, this);
    bar->setObjectName(orientation == Qt::Horizontal ? QStringLiteral("HorizontalScrollBar")
                                                     : QStringLiteral("VerticalScrollBar"));
    // A window's own scroll bars take no part in the tab order.
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setSingleStep(core::ScaleLength(8, scale_));
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { LayOutControls(); });
    return bar;
}

void FormWindow::UpdateScrollBars()
{
    if (!spec_.horizontalScrollBar && !spec_.verticalScrollBar) {
        viewWidth_ = width();
        viewHeight_ = height();
        return;
    }
    const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const core::FormScroll scroll = core::FormScrollBars({spec_.horizontalScrollBar, spec_.verticalScrollBar}, extent_,
                                                         width(), height(), thickness, thickness);
    viewWidth_ = scroll.viewWidth;
    viewHeight_ = scroll.viewHeight;
    auto apply = [this](QScrollBar*& bar, Qt::Orientation orientation, bool shown, int maximum, int page,
                        const QRect& where) {
        if (!shown && !bar)
            return;
        if (!bar)
            bar = MakeScrollBar(orientation);
        // Hidden, a bar has the range 0: the controls are back in their places.
        bar->setRange(0, maximum);
        bar->setPageStep(page);
        bar->setGeometry(where);
        bar->setVisible(shown);
    };
    apply(horizontalBar_, Qt::Horizontal, scroll.horizontal, scroll.horizontalMax, scroll.viewWidth,
          QRect(0, scroll.viewHeight, scroll.viewWidth, thickness));
    apply(verticalBar_, Qt::Vertical, scroll.vertical, scroll.verticalMax, scroll.viewHeight,
          QRect(scroll.viewWidth, 0, thickness, scroll.viewHeight));
}

// A control the focus moves to is scrolled into view, as the keyboard reaches it.
void FormWindow::ScrollIntoView(const Placed& control)
{
    const Bounds b =
        core::AnchoredBounds(control.bounds, designWidth_, designHeight_, viewWidth_, viewHeight_, control.anchors);
    if (horizontalBar_ && horizontalBar_->isVisible())
        horizontalBar_->setValue(
            core::ScrollIntoView(horizontalBar_->value(), horizontalBar_->maximum(), viewWidth_, b.left, b.width));
    if (verticalBar_ && verticalBar_->isVisible())
        verticalBar_->setValue(
            core::ScrollIntoView(verticalBar_->value(), verticalBar_->maximum(), viewHeight_, b.top, b.height));
}

void FormWindow::LayOutControls()
{
    const int dx = horizontalBar_ ? horizontalBar_->value() : 0;
    const int dy = verticalBar_ ? verticalBar_->value() : 0;
    for (const Placed& p : placed_) {
        const Bounds b =
            core::AnchoredBounds(p.bounds, designWidth_, designHeight_, viewWidth_, viewHeight_, p.anchors);
        p.widget->setGeometry(b.left - dx, b.top - dy, b.width, b.height);
    }
}

}  // namespace shell::qt
