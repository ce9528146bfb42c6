#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "app/control_table.h"
#include "app/main_window_view.h"
#include "app/win32/win32_handles.h"
#include "automation/class_registry.h"

namespace brenvik {

inline constexpr const wchar_t* kMainWindowClass = L"BrenvikShortUrlWindow";

// The main window (窗口) on Win32: 422 x 175 outer size, caption with system
// menu and close box only, 3-D face background, DEFAULT_GUI_FONT everywhere,
// its nine controls built from kMainWindowControls. 按钮2 runs
// OnGenerateClicked with the classes the window was given (which must outlive
// it) and 按钮1 OnOpenClicked.
class Win32MainWindow : public MainWindowView {
public:
    explicit Win32MainWindow(HINSTANCE instance, const ClassRegistry& classes = SystemClasses());
    ~Win32MainWindow() override = default;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Creates the window and its controls, hidden; false when it cannot.
    bool Create();
    HWND Handle() const { return window_.Get(); }
    HWND Control(ControlId id) const { return controls_[IndexOf(id)]; }

    Text ReadText(ControlId id) const override;
    Text ReadAddress(ControlId id) const override;
    void WriteText(ControlId id, const Text& text) override;
    void ShowMessage(const Text& text) override;
    bool ShellOpen(const Text& target) override;

    // Shows the window with its outer top-left corner at CenteredOrigin() of
    // the whole primary screen, the focus in 编辑框1.
    void ShowCentered();
    // Dispatches messages, Tab and Shift+Tab moving the focus among the boxes
    // and buttons, until the window has been destroyed; the exit status. Esc
    // and Enter reach the focused control like any other key.
    int RunMessageLoop();
    // Destroys the window if it still exists.
    void Destroy() { window_.Reset(); }

    // The control's control id (WM_COMMAND) of each ControlId.
    static constexpr int CommandIdOf(ControlId id) { return 100 + static_cast<int>(IndexOf(id)); }

private:
    // The whole text of an edit box; empty for any other control.
    std::wstring ReadWide(ControlId id) const;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool OnCreate();
    void OnCommand(int commandId, int notification);
    LRESULT OnLabelColor(HDC dc);
    LRESULT OnEditColor(HDC dc);
    void OnActivate(bool active);
    void OnDestroy();
    // Tab and Shift+Tab for this window: true when `message` was such a key
    // and the focus has moved.
    bool MoveFocusOnTab(const MSG& message);

    HWND CreateControl(const ControlDescription& description);

    HINSTANCE instance_;
    const ClassRegistry& classes_;
    UniqueWindow window_;
    HFONT font_ = nullptr;  // as a dialog keeps it: WM_SETFONT / WM_GETFONT
    UniqueIcon bigIcon_;
    UniqueIcon smallIcon_;
    std::array<HWND, kControlCount> controls_{};
    HWND focusOnLeaving_ = nullptr;  // one of controls_, or none yet
};

}  // namespace brenvik
