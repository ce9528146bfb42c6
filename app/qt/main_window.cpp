#include "app/qt/main_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <limits>

#include "app/commands.h"
#include "app/publisher.h"
#include "app/qt/hyperlink_box.h"
#include "app/qt/qt_text.h"
#include "app/qt/shell_open.h"
#include "app/qt/show_message.h"
#include "app/qt/window_manager_x11.h"

namespace brenvik {
namespace {

// The toolkit cannot know the window manager's frame before the window is
// shown (and offscreen there is none), so the client area is first sized for
// a classic fixed dialog frame: 3 pixels on each side and a 23-pixel title
// bar. That leaves 416 x 146, which holds the layout with its margins.
constexpr int kAssumedFrameSide = 3;
constexpr int kAssumedTitleBar = 23;
constexpr int kClientWidth = kWindowOuterWidth - 2 * kAssumedFrameSide;
constexpr int kClientHeight = kWindowOuterHeight - 2 * kAssumedFrameSide - kAssumedTitleBar;

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Black text on white, as edit boxes are drawn whatever the theme.
void PaintBlackOnWhite(QWidget& box) {
    QPalette palette = box.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    box.setPalette(palette);
}

QWidget* CreateControl(const ControlDescription& description, QWidget* window) {
    const QString text = FromUtf8(description.text);
    switch (description.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(text, window);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->setFocusPolicy(Qt::NoFocus);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(palette);
            return label;
        }
        case ControlKind::LineEdit: {
            auto* box = new QLineEdit(text, window);
            // QLineEdit stops at 32767 characters unless told otherwise.
            box->setMaxLength(std::numeric_limits<int>::max());
            box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            PaintBlackOnWhite(*box);
            return box;
        }
        case ControlKind::MultiLineEdit: {
            auto* box = new QPlainTextEdit(text, window);
            box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Enter breaks the line; Tab moves on instead of inserting a tab.
            box->setTabChangesFocus(true);
            box->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            PaintBlackOnWhite(*box);
            return box;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, window);
            button->setAutoDefault(false);
            button->setDefault(false);
            return button;
        }
        case ControlKind::Hyperlink:
            return new HyperlinkBox(text, Text(kPublisherWebAddress), window);
    }
    return nullptr;
}

}  // namespace

MainWindow::MainWindow(const ClassRegistry& classes)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      classes_(classes) {
    setWindowTitle(FromUtf8(kProductName) + QStringLiteral("  ") + FromUtf8(kPublisherContact));
    setWindowIcon(QIcon(QStringLiteral(":/icons/brenvik-shorturl.svg")));
    setFixedSize(kClientWidth, kClientHeight);
    // The 3-D face color is the color of push buttons.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    for (const ControlDescription& description : kMainWindowControls) {
        QWidget* control = CreateControl(description, this);
        control->setObjectName(FromUtf8(description.name));
        control->setGeometry(description.x, description.y, description.width, description.height);
        controls_[IndexOf(description.id)] = control;
    }

    connect(qobject_cast<QPushButton*>(Control(ControlId::按钮2)), &QPushButton::clicked, this,
            [this] { OnGenerateClicked(*this, classes_); });
    connect(qobject_cast<QPushButton*>(Control(ControlId::按钮1)), &QPushButton::clicked, this,
            [this] { OnOpenClicked(*this); });
    Control(ControlId::编辑框1)->setFocus();

    frameWatch_.setInterval(50);
    connect(&frameWatch_, &QTimer::timeout, this, [this] {
        if (FitOuterSizeToFrame() || --frameChecksLeft_ <= 0) frameWatch_.stop();
    });
}

Text MainWindow::ReadText(ControlId id) const {
    QWidget* control = Control(id);
    if (auto* line = qobject_cast<QLineEdit*>(control)) return ToText(line->text());
    if (auto* box = qobject_cast<QPlainTextEdit*>(control)) return ToText(box->toPlainText());
    return Text();
}

Text MainWindow::ReadAddress(ControlId id) const {
    QWidget* control = Control(id);
    if (auto* line = qobject_cast<QLineEdit*>(control)) return ToAddressText(line->text());
    if (auto* box = qobject_cast<QPlainTextEdit*>(control))
        return ToAddressText(box->toPlainText());
    return Text();
}

void MainWindow::WriteText(ControlId id, const Text& text) {
    QWidget* control = Control(id);
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->setText(ToQString(text));
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(control)) {
        box->setPlainText(ToQString(text));
    }
}

void MainWindow::ShowMessage(const Text& text) { brenvik::ShowMessage(text); }

// Open's result is not examined, so nobody waits for xdg-open's report.
bool MainWindow::ShellOpen(const Text& target) {
    brenvik::ShellOpen(target, *this);
    return true;
}

namespace {

QPoint CenteredPosition() {
    // The whole primary screen, not its work area.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const WindowOrigin origin = CenteredOrigin(screen.width(), screen.height());
    return {screen.x() + origin.left, screen.y() + origin.top};
}

}  // namespace

void MainWindow::ShowCentered() {
    WithdrawMinimizeAndMaximize(*this);
    move(CenteredPosition());
    show();
    // The manager frames the window some time after it is mapped, and Qt tells
    // no event when the frame is known: look for it a few times, for 5 s at most.
    frameChecksLeft_ = 100;
    recentersLeft_ = 3;
    frameWatch_.start();
}

bool MainWindow::FitOuterSizeToFrame() {
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) return false;  // no frame yet, or none at all (offscreen)
    const QSize client(kWindowOuterWidth - frame.left() - frame.right(),
                       kWindowOuterHeight - frame.top() - frame.bottom());
    const ClientSize layout = LayoutExtent();
    if (client.width() < layout.width || client.height() < layout.height) return true;
    if (client != size()) {
        setFixedSize(client);
        move(CenteredPosition());  // the outer corner back at the centered place
        return false;              // look again: the manager may place it after this move
    }
    // A manager that finishes its own placement after our move leaves the frame
    // off the centered place; put it back, a few times at most, so that a window
    // the user drags away early is not pulled back for long.
    if (frameGeometry().topLeft() != CenteredPosition() && recentersLeft_ > 0) {
        --recentersLeft_;
        move(CenteredPosition());
        return false;
    }
    return true;
}

}  // namespace brenvik
