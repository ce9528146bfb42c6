#pragma once

#include "app/main_window_view.h"

namespace brenvik {

// What the start-up sequence needs of a window toolkit beyond the window's view.
class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;

    // Creates the main window with its nine controls, still hidden. The view
    // stays valid until DestroyMainWindow.
    virtual MainWindowView& CreateMainWindow() = 0;
    // Shows the main window with its outer top-left corner at CenteredOrigin()
    // of the primary screen.
    virtual void ShowMainWindowCentered() = 0;
    // Handles messages until the user has closed the main window; the
    // program's exit status.
    virtual int RunMessageLoop() = 0;
    // Destroys what is left of the main window; safe when it is already gone.
    virtual void DestroyMainWindow() = 0;
};

}  // namespace brenvik
