#pragma once

#include <QTimer>
#include <QWidget>
#include <array>

#include "app/control_table.h"
#include "app/main_window_view.h"
#include "automation/class_registry.h"
#include "common/text.h"

namespace brenvik {

// The main window (窗口) on Qt: fixed size, no minimize or maximize box, its
// nine controls built from kMainWindowControls, each named as the form names
// it. It is created hidden; 按钮2 runs OnGenerateClicked with the classes the
// window was given (which must outlive it) and 按钮1 OnOpenClicked.
class MainWindow : public QWidget, public MainWindowView {
    Q_OBJECT

public:
    explicit MainWindow(const ClassRegistry& classes = SystemClasses());

    QWidget* Control(ControlId id) const { return controls_[IndexOf(id)]; }

    Text ReadText(ControlId id) const override;
    Text ReadAddress(ControlId id) const override;
    void WriteText(ControlId id, const Text& text) override;
    void ShowMessage(const Text& text) override;
    bool ShellOpen(const Text& target) override;

    // Shows the window with its outer top-left corner at
    // ((screen width - 422) / 2, (screen height - 175) / 2) of the primary screen.
    void ShowCentered();

private:
    // Once the window manager's frame is known, sizes the client area so that
    // the outer size is 422 x 175, as long as the layout still fits. True when
    // there is nothing more to do.
    bool FitOuterSizeToFrame();

    QTimer frameWatch_;
    int frameChecksLeft_ = 0;
    int recentersLeft_ = 0;

    const ClassRegistry& classes_;
    std::array<QWidget*, kControlCount> controls_{};
};

}  // namespace brenvik
