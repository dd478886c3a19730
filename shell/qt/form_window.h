// The Qt window that realises a form description.
#pragma once

#include "shell/backend.h"
#include "shell/core.h"

#include <QWidget>
#include <vector>

class QScrollBar;

namespace shell::qt {

class FormWindow : public QWidget {
public:
    FormWindow(Form& form, const FormSpec& spec, std::vector<std::unique_ptr<TControl>>& controls);
    ~FormWindow() override;

    // Device-independent pixels per design pixel for this form on its screen.
    double Scale() const { return scale_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        QWidget* widget;
        Bounds bounds;  // scaled design bounds
        unsigned anchors;
    };

    QWidget* AddControl(Form& form, const ControlSpec& control, std::vector<std::unique_ptr<TControl>>& controls);
    void UpdateScrollBars();
    void LayOutControls();
    QScrollBar* MakeScrollBar(Qt::Orientation orientation);
    void ScrollIntoView(const Placed& control);

    const FormSpec& spec_;
    double scale_ = 1.0;
    int designWidth_ = 0;
    int designHeight_ = 0;
    std::vector<Placed> placed_;
    core::Extent extent_;
    // Made the first time one is needed: a form at its own size pays nothing.
    QScrollBar* horizontalBar_ = nullptr;
    QScrollBar* verticalBar_ = nullptr;
    // Cut before the children go: deleting them moves the focus.
    QMetaObject::Connection followFocus_;
    int viewWidth_ = 0;
    int viewHeight_ = 0;
};

// Whether the font draws every character of a Latin text the same width.
bool DrawsFixedWidth(const QFont& font);
QFont FontFor(const FontSpec& spec, double scale);
double ScaleFor(const FormSpec& spec, const QScreen* screen);

}  // namespace shell::qt
