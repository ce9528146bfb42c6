// The main window as it opens: frame, placement, every control's geometry,
// text and look, focus and Tab order, and the behaviour of the edit boxes.

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <memory>

#include "app/control_table.h"
#include "app/publisher.h"
#include "app/qt/hyperlink_box.h"
#include "app/qt/main_window.h"

using brenvik::ControlId;
using brenvik::HyperlinkBox;
using brenvik::MainWindow;

namespace {

// Gives a QString from a UTF-8 literal, used for the Chinese names and captions in the rows.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// HyperlinkBox is tried first, so a link is reported as "hyperlink" even if it also casts to one
// of the later classes. The returned strings are the kind names used in controls_data.
QString ClassOf(const QWidget* widget) {
    if (qobject_cast<const HyperlinkBox*>(widget)) return QStringLiteral("hyperlink");
    if (qobject_cast<const QLabel*>(widget)) return QStringLiteral("label");
    if (qobject_cast<const QLineEdit*>(widget)) return QStringLiteral("line edit");
    if (qobject_cast<const QPlainTextEdit*>(widget)) return QStringLiteral("multi-line edit");
    if (qobject_cast<const QPushButton*>(widget)) return QStringLiteral("push button");
    return QStringLiteral("other");
}

// Reads each control's text the way its class holds it: Caption for a link and plain text for the
// multi-line box. Any other widget gives an empty string.
QString TextOf(const QWidget* widget) {
    if (auto* link = qobject_cast<const HyperlinkBox*>(widget)) return link->Caption();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
    if (auto* box = qobject_cast<const QPlainTextEdit*>(widget)) return box->toPlainText();
    if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
    return {};
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Made and shown afresh by init for each case and destroyed by cleanup, so typed text and
    // focus never carry over.
    std::unique_ptr<MainWindow> window;

    QWidget* Control(ControlId id) { return window->Control(id); }

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->ShowCentered();
        // The case waits for the window to be active, not merely exposed, because the focus and
        // typing cases need keyboard focus in it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() { window.reset(); }

    void createdHiddenWithAllControls() {
        // Constructed but never shown. The count of 9 covers direct children only, so widgets
        // inside a control are not counted.
        MainWindow hidden;
        QVERIFY(!hidden.isVisible());
        QCOMPARE(hidden.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 qsizetype(9));
        // Every id reaches the control the form names; an unknown name reaches none.
        for (const brenvik::ControlDescription& d : brenvik::kMainWindowControls) {
            QVERIFY(hidden.Control(d.id));
            // The name is built from data and size, so it need not end in a zero byte.
            QCOMPARE(hidden.Control(d.id)->objectName(),
                     QString::fromUtf8(d.name.data(), d.name.size()));
        }
        // FindControl gives an empty result for a name absent from the table.
        QVERIFY(!brenvik::FindControl("没有这个控件"));
    }

    void windowFrameAndPlacement() {
        QVERIFY(window->windowTitle().startsWith(U("Brenvik短网址生成器  ")));
        // Two blanks separate the product name from the contact text.
        QCOMPARE(window->windowTitle(), U("Brenvik短网址生成器  ") + U(brenvik::kPublisherContact));

        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes fix the window size, so dragging cannot resize it.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->size(), QSize(416, 146));

        // Centred on the whole primary screen by the 422 x 175 outer size.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Worked example: on a 1920 x 1080 screen at the origin, the frame's top-left is ((1920 -
        // 422) / 2, (1080 - 175) / 2) = (749, 452). Integer division drops the half pixel.
        QCOMPARE(window->frameGeometry().topLeft(),
                 QPoint(screen.x() + (screen.width() - 422) / 2,
                        screen.y() + (screen.height() - 175) / 2));

        // The layout fits the client area with a margin on the right and below.
        for (QWidget* control :
             window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // contains() checks the whole geometry, so a control sticking out by one pixel fails
            // and is named in the message.
            QVERIFY2(window->rect().contains(control->geometry()),
                     qPrintable(control->objectName()));
        }
        // The client area is painted in the button face color.
        QCOMPARE(window->palette().color(QPalette::Window),
                 window->palette().color(QPalette::Button));
        QVERIFY(!window->windowIcon().pixmap(32).isNull());
    }

    // One row per control in form order. The kind strings are those ClassOf returns, and
    // takesFocus is false only for the labels and the two links.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("takesFocus");
        QTest::newRow("标签1") << U("标签1") << "label" << QRect(13, 12, 59, 24) << U("缩短网址：")
                               << false;
        QTest::newRow("编辑框1") << U("编辑框1") << "line edit" << QRect(80, 16, 328, 20) << ""
                                 << true;
        QTest::newRow("标签2") << U("标签2") << "label" << QRect(14, 40, 136, 24)
                               << U("自定义短网址(至少1位)") << false;
        QTest::newRow("编辑框2") << U("编辑框2") << "line edit" << QRect(157, 43, 163, 20) << ""
                                 << true;
        QTest::newRow("按钮2") << U("按钮2") << "push button" << QRect(328, 41, 80, 24) << U("生成")
                               << true;
        QTest::newRow("编辑框3") << U("编辑框3") << "multi-line edit" << QRect(16, 76, 304, 28)
                                 << "" << true;
        QTest::newRow("按钮1") << U("按钮1") << "push button" << QRect(328, 78, 80, 26) << U("打开")
                               << true;
        QTest::newRow("超级链接框1") << U("超级链接框1") << "hyperlink" << QRect(16, 107, 80, 24)
                                     << U("Tarnwell社区") << false;
        QTest::newRow("超级链接框2") << U("超级链接框2") << "hyperlink" << QRect(328, 107, 80, 24)
                                     << U("联系Brenvik") << false;
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, takesFocus);

        // Looking the control up by name first makes each row also check that the name table knows
        // it.
        const auto id = brenvik::FindControl(name.toStdString());
        QVERIFY(id);
        QWidget* control = window->Control(*id);
        QVERIFY(control);
        QCOMPARE(ClassOf(control), kind);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(TextOf(control), text);
        QVERIFY(control->isVisible());
        QVERIFY(control->isEnabled());
        QCOMPARE(control->focusPolicy() != Qt::NoFocus, takesFocus);
        // Every control keeps the application's default font; a font set on the control itself
        // would differ.
        QCOMPARE(control->font(), QApplication::font());

        if (kind == "line edit" || kind == "multi-line edit") {
            // Edit boxes must show black text on white whatever the style's own Base color is.
            QCOMPARE(control->palette().color(QPalette::Base), QColor(Qt::white));
            QCOMPARE(control->palette().color(QPalette::Text), QColor(Qt::black));
        }
        if (auto* line = qobject_cast<QLineEdit*>(control)) {
            QVERIFY(!line->isReadOnly());
            QCOMPARE(line->echoMode(), QLineEdit::Normal);
            QVERIFY(line->hasFrame());
            QCOMPARE(line->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
        }
        if (auto* label = qobject_cast<QLabel*>(control)) {
            QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            QCOMPARE(label->frameShape(), QFrame::NoFrame);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        }
        if (auto* button = qobject_cast<QPushButton*>(control)) {
            // With neither default nor autoDefault set, Enter in an edit box presses no button.
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
        if (auto* link = qobject_cast<HyperlinkBox*>(control)) {
            QCOMPARE(link->frameShape(), QFrame::WinPanel);
            QCOMPARE(link->frameShadow(), QFrame::Raised);
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            // Both links point at the publisher's web address.
            QCOMPARE(link->Target(), brenvik::Text(brenvik::kPublisherWebAddress));
        }
    }

    // The table the window is built from says the same as the window.
    void controlTableMatchesWindow() {
        // Checks the table's x, y, width and height against each built control, so changing one
        // without the other fails here.
        for (const brenvik::ControlDescription& d : brenvik::kMainWindowControls) {
            QWidget* control = window->Control(d.id);
            QVERIFY(control);
            QCOMPARE(control->geometry(), QRect(d.x, d.y, d.width, d.height));
        }
    }

    void focusStartsInFirstBoxAndTabCycles() {
        // Initial focus lands in 编辑框1 only because init waited for the window to become active.
        QCOMPARE(QApplication::focusWidget(), Control(ControlId::编辑框1));
        // Labels and links take no focus, so Tab visits these five controls and wraps from 按钮1 to
        // 编辑框1.
        const char* order[] = {"编辑框2", "按钮2", "编辑框3", "按钮1", "编辑框1"};
        for (const char* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), U(expected));
        }
        // From 编辑框1, Backtab goes back across the wrap to 按钮1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), U("按钮1"));
    }

    void lineEditsHaveNoLengthLimit() {
        // 40000 is above QLineEdit's default maxLength of 32767, so a box keeping that limit would
        // cut the text.
        const QString longText(40000, QLatin1Char('a'));
        for (ControlId id : {ControlId::编辑框1, ControlId::编辑框2}) {
            auto* box = qobject_cast<QLineEdit*>(Control(id));
            box->setText(longText);
            QCOMPARE(box->text().size(), longText.size());
            // ReadText counts 40000 too; all the characters are ASCII.
            QCOMPARE(window->ReadText(id).Length(), std::size_t(40000));
            box->setFocus();
            // Puts the caret at the end without selecting, so the two typed characters are
            // appended.
            box->end(false);
            QTest::keyClicks(box, "bc");
            QCOMPARE(box->text().size(), longText.size() + 2);
        }
    }

    void resultBoxTakesEnterAsLineBreakAndTabAsFocusMove() {
        auto* box = qobject_cast<QPlainTextEdit*>(Control(ControlId::编辑框3));
        box->setFocus();
        QTest::keyClicks(box, "abc");
        // Return inserts a line break in 编辑框3 instead of being passed on, and ReadText gives it
        // back as a single '\n'.
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, "def");
        QCOMPARE(box->toPlainText(), QStringLiteral("abc\ndef"));
        QCOMPARE(window->ReadText(ControlId::编辑框3), brenvik::Text("abc\ndef"));
        // Tab is not inserted as a character. It moves focus to 按钮1, the next control in the
        // order.
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(box->toPlainText(), QStringLiteral("abc\ndef"));
        QCOMPARE(QApplication::focusWidget()->objectName(), U("按钮1"));
    }

    void resultBoxWrapsAndFollowsTheCaretWithoutScrollBars() {
        auto* box = qobject_cast<QPlainTextEdit*>(Control(ControlId::编辑框3));
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!box->isReadOnly());
        box->setFocus();
        // One long word: it must break inside the word, not scroll sideways.
        QTest::keyClicks(box, QString(120, QLatin1Char('x')));
        // A zero maximum means nothing reaches past the right edge, so the word was broken inside
        // the box width.
        QCOMPARE(box->horizontalScrollBar()->maximum(), 0);
        // 120 characters in a 304-pixel-wide box need more than two lines.
        QVERIFY(box->document()->firstBlock().layout()->lineCount() > 2);
        QVERIFY2(box->verticalScrollBar()->value() > 0, "the view follows the caret down");
        // The caret's rectangle stays inside the viewport, so the view scrolled to keep it
        // visible.
        QVERIFY(box->cursorRect().bottom() <= box->viewport()->height());
    }

    void closingTheWindowEndsTheMessageLoop() {
        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        // Zero delay: the close runs only once exec() below has started the loop.
        QTimer::singleShot(0, window.get(), &QWidget::close);
        QTimer bound;  // ends a loop that would otherwise never end
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        // If the loop is still running after five seconds, exec returns 1 and the comparison fails
        // instead of hanging.
        bound.start(5000);
        // exec returns 0 only if closing the last window quit the loop.
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(lastWindowClosed.count(), 1);
    }

    void writeTextReplacesAndReadTextRoundTripsChinese() {
        const brenvik::Text chinese = brenvik::Text::FromUtf8("短网址：http://t.example/中文");
        // "old" is written first, so the next write must replace it rather than append to it.
        window->WriteText(ControlId::编辑框3, brenvik::Text("old"));
        window->WriteText(ControlId::编辑框3, chinese);
        QCOMPARE(window->ReadText(ControlId::编辑框3), chinese);
        QCOMPARE(TextOf(Control(ControlId::编辑框3)), U("短网址：http://t.example/中文"));
        // An empty Text clears the box.
        window->WriteText(ControlId::编辑框3, brenvik::Text());
        QCOMPARE(TextOf(Control(ControlId::编辑框3)), QString());
        QVERIFY(window->ReadText(ControlId::编辑框3).IsEmpty());
        QVERIFY(window->ReadText(ControlId::标签1).IsEmpty());  // not an edit box
    }
};

// Creates the application object and runs the private slots in order, with init and cleanup around
// each case.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
