#include "app/win32/win32_toolkit.h"

namespace brenvik {

// Note: a window that cannot be created leaves the view without controls; the
// start-up sequence goes on and the empty message loop ends at once (the
// loop never sees WM_QUIT, so it is told here).
MainWindowView& Win32Toolkit::CreateMainWindow() {
    if (!window_.Create()) PostQuitMessage(1);
    return window_;
}

}  // namespace brenvik
