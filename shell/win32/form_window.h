// The Win32 window that realises a form description: a top-level window with
// BUTTON and EDIT children.
#pragma once

#include "shell/core.h"
#include "shell/win32/base_window.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace shell::win32 {

class FormWindow : public BaseWindow {
public:
    FormWindow(Form& form, const FormSpec& spec, std::vector<std::unique_ptr<TControl>>& controls,
               bool ownTaskbarButton);
    ~FormWindow() override;

    static bool IsFormWindow(HWND window);

protected:
    std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Placed {
        HWND window;
        Bounds bounds;  // in device pixels, against the design client size
        unsigned anchors;
        Binding onClick;
        std::string name;
    };
    struct FontDeleter {
        void operator()(HFONT font) const { DeleteObject(font); }
    };
    using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

    // Made for the form and kept for its life.
    HFONT FontFor(const FontSpec& spec, double scale);
    void AddControl(const ControlSpec& control, int id, double scale, HFONT formFont,
                    std::vector<std::unique_ptr<TControl>>& controls);

    void OnCommand(WPARAM wParam, LPARAM lParam);
    void OnSize(WPARAM wParam);
    void OnScroll(int bar, WPARAM wParam, LPARAM lParam);
    void ScrollTo(int bar, int position);
    void ScrollIntoView(const Placed& control);
    void UpdateScrollBars();
    void LayOutControls();
    void OnActivate(WPARAM wParam);
    void OnSetFocus();
    void OnClose();
    void OnDestroy();

    Form& form_;
    HWND focus_ = nullptr;
    std::vector<Font> fonts_;
    std::vector<Placed> placed_;
    int designWidth_ = 0;
    int designHeight_ = 0;
    core::ScrollBarsAllowed scrollBars_;
    core::Extent extent_;
    int lineStep_ = 8;
    POINT scrolled_{};  // how far the controls are scrolled, in device pixels
    bool updatingBars_ = false;
};

// For the tests: the window class forms are created with from now on (one
// never registered makes the creation fail); null gives the form class back.
void UseFormClassForTesting(const wchar_t* windowClass);

}  // namespace shell::win32
