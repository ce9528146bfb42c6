/*
 * Implements the start-up toolkit on Win32 by forwarding show, message loop and destroy to one
 * owned Win32MainWindow built from the instance handle, which CreateMainWindow also hands out as
 * the view.
 */
#pragma once

#include <windows.h>

#include <memory>

#include "app/win32/main_window_win32.h"
#include "app/window_toolkit.h"

namespace brenvik {

// The start-up sequence's toolkit on Win32.
class Win32Toolkit : public WindowToolkit {
public:
    explicit Win32Toolkit(HINSTANCE instance) : window_(instance) {}

    MainWindowView& CreateMainWindow() override;
    void ShowMainWindowCentered() override { window_.ShowCentered(); }
    int RunMessageLoop() override { return window_.RunMessageLoop(); }
    void DestroyMainWindow() override { window_.Destroy(); }

private:
    Win32MainWindow window_;
};

}  // namespace brenvik
