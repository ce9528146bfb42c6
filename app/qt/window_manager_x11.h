#pragma once

class QWidget;

namespace brenvik {

// What the X11 window manager needs beyond Qt's window flags. Does nothing on
// any other platform (offscreen, Wayland).

// Asks the window manager to offer neither minimize nor maximize for
// `window`, in a form it honors. Call before the window is first shown.
void WithdrawMinimizeAndMaximize(QWidget& window);

}  // namespace brenvik
