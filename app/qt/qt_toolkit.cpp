#include "app/qt/qt_toolkit.h"

#include <QApplication>

namespace brenvik {

MainWindowView& QtToolkit::CreateMainWindow() {
    window_ = std::make_unique<MainWindow>();
    return *window_;
}

void QtToolkit::ShowMainWindowCentered() { window_->ShowCentered(); }

// The loop ends when the last window, the main window, has been closed.
int QtToolkit::RunMessageLoop() { return QApplication::exec(); }

void QtToolkit::DestroyMainWindow() { window_.reset(); }

}  // namespace brenvik
