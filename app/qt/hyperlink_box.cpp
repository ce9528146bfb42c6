/*
 * Draws the hyperlink control and keeps two flags. One says whether the pointer is over it, taken
 * from move, leave and hide events. The other says whether the last shell-open attempt succeeded,
 * set by ShellOpen's completion callback. Paint picks the text color from both flags through
 * LinkTextColor, and every change of either flag schedules a repaint.
 */
#include "app/qt/hyperlink_box.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/qt/shell_open.h"

namespace brenvik {

HyperlinkBox::HyperlinkBox(const QString& text, Text target, QWidget* parent)
    : QFrame(parent), caption_(text), target_(std::move(target)) {
    setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

QColor HyperlinkBox::TextColor() const { return ToQColor(LinkTextColor(pointerOver_, opened_)); }

void HyperlinkBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(TextColor());
    // No Qt::TextShowMnemonic: an ampersand is drawn as it stands.
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

void HyperlinkBox::mousePressEvent(QMouseEvent* event) {
    // A press with another button, or outside the rectangle, goes to QFrame's own handling.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QFrame::mousePressEvent(event);
        return;
    }
    // The callback records the outcome and repaints; until an attempt ends, opened_ keeps its
    // earlier value.
    ShellOpen(target_, *this, [this](bool opened) {
        opened_ = opened;
        update();
    });
}

void HyperlinkBox::mouseMoveEvent(QMouseEvent* event) {
    // While the mouse is grabbed, moves arrive even outside the widget, so this test is what
    // clears the pointer-over state.
    SetPointerOver(rect().contains(event->position().toPoint()));
    QFrame::mouseMoveEvent(event);
}

void HyperlinkBox::leaveEvent(QEvent* event) {
    SetPointerOver(false);
    QFrame::leaveEvent(event);
}

// A hidden link cannot be under the pointer, and clearing the state here also gives up the grab.
void HyperlinkBox::hideEvent(QHideEvent* event) {
    SetPointerOver(false);
    QFrame::hideEvent(event);
}

// Taking the capture on the first move over the link means the move that
// leaves it still arrives here, wherever the pointer goes next.
void HyperlinkBox::SetPointerOver(bool over) {
    // An unchanged state returns early, so the grab is not taken again on every move.
    if (over == pointerOver_) return;
    pointerOver_ = over;
    if (over) {
        grabMouse();
    } else if (mouseGrabber() == this) {
        releaseMouse();
    }
    update();
}

}  // namespace brenvik
