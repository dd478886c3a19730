// A form as a Win32 top-level window with BUTTON and EDIT children.
#pragma once

#include "shell/win32/win32.h"

#include <memory>
#include <vector>

namespace shell::win32 {

void RegisterFormClass();
bool IsFormWindow(HWND window);

class FormWindow : public FormPeer {
public:
    FormWindow(Form& form, const FormSpec& spec, std::vector<std::unique_ptr<TControl>>& controls,
               bool ownTaskbarButton);
    ~FormWindow() override;
    WindowHandle Handle() const override { return HandleOf(window_); }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct Placed {
        HWND window;
        Bounds bounds;  // in device pixels, against the design client size
        unsigned anchors;
        Binding onClick;
        std::string name;
    };

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void LayOut(int clientWidth, int clientHeight);

    Form& form_;
    HWND window_ = nullptr;
    HWND focus_ = nullptr;
    std::vector<HFONT> fonts_;
    std::vector<Placed> placed_;
    int designWidth_ = 0;
    int designHeight_ = 0;
};

HFONT CreateFormFont(const FontSpec& spec, double scale);

}  // namespace shell::win32
