#pragma once

#include <memory>

#include "app/qt/main_window.h"
#include "app/window_toolkit.h"

namespace brenvik {

// The start-up sequence's toolkit on Qt; a QApplication must exist.
class QtToolkit : public WindowToolkit {
public:
    MainWindowView& CreateMainWindow() override;
    void ShowMainWindowCentered() override;
    int RunMessageLoop() override;
    void DestroyMainWindow() override;

private:
    std::unique_ptr<MainWindow> window_;
};

}  // namespace brenvik
