// What reaches the user outside the window: the message box, the opener that
// Open and the two links hand their text to, and the links' colors.

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/publisher.h"
#include "app/qt/hyperlink_box.h"
#include "app/qt/main_window.h"
#include "app/qt/show_message.h"
#include "app_test_support.h"

using brenvik::ControlId;
using brenvik::HyperlinkBox;
using brenvik::MainWindow;
using brenvik::Text;
using brenvik::testing::MessageBoxCatcher;
using brenvik::testing::RecordingOpener;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// True when some pixel of the rendered link is exactly `color`.
bool IsDrawnIn(HyperlinkBox* link, QColor color) {
    const QImage image = link->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == color) return true;
        }
    }
    return false;
}

}  // namespace

class ShellAndMessagesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordingOpener> opener;
    std::unique_ptr<MainWindow> window;

    HyperlinkBox* Link(ControlId id) { return qobject_cast<HyperlinkBox*>(window->Control(id)); }

    // Moves the pointer through the window system, as a real pointer would, to
    // `point` in the main window's coordinates.
    void MovePointerTo(QPoint point) {
        QTest::mouseMove(window->windowHandle(), point);
        QCoreApplication::processEvents();
    }

    // Handles every event posted so far: a marker posted now must come out
    // after them, so whatever a handler queued has run once it has.
    static void HandlePostedEvents() {
        bool reached = false;
        QTimer::singleShot(0, [&] { reached = true; });
        QVERIFY(QTest::qWaitFor([&] { return reached; }, 5000));
    }

    // Waits (up to 5 s) for the stand-in to have been called `count` times in all.
    std::vector<QStringList> WaitForCalls(std::size_t count) {
        static_cast<void>(QTest::qWaitFor([&] { return opener->Calls().size() >= count; }, 5000));
        return opener->Calls();
    }

private slots:
    void init() {
        opener = std::make_unique<RecordingOpener>();
        window = std::make_unique<MainWindow>();
        window->ShowCentered();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        window.reset();
        opener.reset();
    }

    void showMessageBox_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("Chinese message") << QByteArray("生成成功");
        QTest::newRow("null text gives an empty box") << QByteArray();
        QTest::newRow("markup shown as it stands") << QByteArray("<b>粗</b> & more");
        QTest::newRow("several lines") << QByteArray("第一行\n第二行");
    }

    void showMessageBox() {
        QFETCH(QByteArray, utf8);
        MessageBoxCatcher catcher([this] {
            // While the box is up the main window receives no input.
            return QApplication::activeModalWidget() != window.get() ? QStringLiteral("blocked")
                                                                     : QString();
        });
        brenvik::ShowMessage(utf8.isNull() ? Text() : Text::FromUtf8(utf8.toStdString()));

        QCOMPARE(catcher.Boxes().size(), std::size_t(1));
        const auto& box = catcher.Boxes().front();
        QCOMPARE(box.title, U("信息："));
        QCOMPARE(box.text, QString::fromUtf8(utf8));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons.size(), qsizetype(1));
        QVERIFY(box.hasOkButton);
        QVERIFY(!box.hasOwner);
        QCOMPARE(box.modality, Qt::ApplicationModal);
        QCOMPARE(box.textFormat, Qt::PlainText);
        QCOMPARE(box.snapshot, QStringLiteral("blocked"));
    }

    void openHandsOnlyWebAddressesToTheOpener_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");  // null: the opener is not called
        QTest::newRow("short address")
            << QStringLiteral("https://example.com/x") << QStringLiteral("https://example.com/x");
        QTest::newRow("blanks and line break around, trimmed")
            << QStringLiteral("  http://t.example/x \n") << QStringLiteral("http://t.example/x");
        QTest::newRow("Chinese path") << U("https://t.example/中文") << U("https://t.example/中文");
        QTest::newRow("program name") << QStringLiteral("calc") << QString();
        QTest::newRow("program path")
            << QStringLiteral("C:\\Windows\\System32\\cmd.exe") << QString();
        QTest::newRow("share") << QStringLiteral("\\\\host\\share\\x.exe") << QString();
        QTest::newRow("file address") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("option") << QStringLiteral("-x") << QString();
        QTest::newRow("empty box") << QString() << QString();
        QTest::newRow("not an address") << U("随便 什么") << QString();
        QTest::newRow("two lines")
            << QStringLiteral("https://t.example/a\nhttps://t.example/b") << QString();
        QTest::newRow("shell characters")
            << QStringLiteral("https://t.example/a;b|c $(id) `id`") << QString();
    }

    void openHandsOnlyWebAddressesToTheOpener() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        auto* result = qobject_cast<QPlainTextEdit*>(window->Control(ControlId::编辑框3));
        MessageBoxCatcher catcher;
        result->setPlainText(text);
        QTest::mouseClick(window->Control(ControlId::按钮1), Qt::LeftButton);
        // A second press with a known address marks the end: whatever the
        // first press started was started before it. Each opener runs on its
        // own, so the record's order need not be the presses'.
        const QString marker = QStringLiteral("https://t.example/end-of-row");
        result->setPlainText(marker);
        QTest::mouseClick(window->Control(ControlId::按钮1), Qt::LeftButton);

        std::vector<QStringList> expected{QStringList{marker}};
        if (!opened.isNull()) expected.push_back(QStringList{opened});
        std::vector<QStringList> calls;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                calls = opener->Calls();
                return calls.size() >= expected.size() &&
                       std::find(calls.begin(), calls.end(), expected.front()) != calls.end();
            },
            5000));
        std::sort(calls.begin(), calls.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(calls, expected);
        // A box would have been caught inside the click, or queued by it.
        HandlePostedEvents();
        QVERIFY(catcher.Boxes().empty());
    }

    void openWithoutAnOpenerShowsNothing() {
        opener->MakeUnavailable();
        MessageBoxCatcher catcher;
        QTest::mouseClick(window->Control(ControlId::按钮1), Qt::LeftButton);
        HandlePostedEvents();
        QVERIFY(catcher.Boxes().empty());
    }

    void linkPressOpensThePublisherSite_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("超级链接框1") << U("超级链接框1");
        QTest::newRow("超级链接框2") << U("超级链接框2");
    }

    void linkPressOpensThePublisherSite() {
        QFETCH(QString, name);
        auto* link =
            qobject_cast<HyperlinkBox*>(window->Control(*brenvik::FindControl(name.toStdString())));
        QVERIFY(link);
        QCOMPARE(link->TextColor(), HyperlinkBox::kNormalColor);
        QVERIFY(IsDrawnIn(link, HyperlinkBox::kNormalColor));

        // The press opens; the release adds nothing.
        QTest::mousePress(link, Qt::LeftButton);
        const auto calls = WaitForCalls(1);
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0], QStringList{U(brenvik::kPublisherWebAddress)});
        QTRY_VERIFY(link->IsOpened());
        // With the opener gone, any further attempt would fail and clear the
        // opened state at once: the release must leave it set.
        opener->MakeUnavailable();
        QTest::mouseRelease(link, Qt::LeftButton);
        QVERIFY(link->IsOpened());

        // Leave the pointer away from the link: the opened color shows.
        MovePointerTo(QPoint(200, 5));
        QCOMPARE(link->TextColor(), HyperlinkBox::kOpenedColor);
        QVERIFY(IsDrawnIn(link, HyperlinkBox::kOpenedColor));

        // Only the left button opens.
        QTest::mousePress(link, Qt::RightButton);
        QVERIFY(link->IsOpened());
        opener->MakeAvailable();
        QCOMPARE(opener->Calls().size(), std::size_t(1));
    }

    void linkColorsFollowThePointer() {
        HyperlinkBox* link = Link(ControlId::超级链接框1);
        HyperlinkBox* other = Link(ControlId::超级链接框2);

        MovePointerTo(link->geometry().center());
        QTRY_VERIFY(link->IsPointerOver());
        QCOMPARE(QWidget::mouseGrabber(), link);
        QCOMPARE(link->TextColor(), HyperlinkBox::kPointerOverColor);
        QVERIFY(IsDrawnIn(link, HyperlinkBox::kPointerOverColor));
        QVERIFY(!IsDrawnIn(link, HyperlinkBox::kNormalColor));
        QCOMPARE(other->TextColor(), HyperlinkBox::kNormalColor);

        // Opened while the pointer is over it: the pointer color still wins.
        QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
        QTest::mouseRelease(link, Qt::LeftButton, {}, link->rect().center());
        QCOMPARE(WaitForCalls(1).size(), std::size_t(1));
        QTRY_VERIFY(link->IsOpened());
        QCOMPARE(link->TextColor(), HyperlinkBox::kPointerOverColor);

        MovePointerTo(QPoint(200, 60));
        QTRY_VERIFY(!link->IsPointerOver());
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
        QCOMPARE(link->TextColor(), HyperlinkBox::kOpenedColor);
        QVERIFY(IsDrawnIn(link, HyperlinkBox::kOpenedColor));
    }

    void failedOpenClearsTheOpenedState_data() {
        QTest::addColumn<int>("exitStatus");  // -1: the opener cannot be started
        QTest::newRow("no opener on PATH") << -1;
        QTest::newRow("opener fails (status 4)") << 4;
        QTest::newRow("opener fails (status 1)") << 1;
    }

    void failedOpenClearsTheOpenedState() {
        QFETCH(int, exitStatus);
        HyperlinkBox* link = Link(ControlId::超级链接框2);
        QTest::mousePress(link, Qt::LeftButton);
        QCOMPARE(WaitForCalls(1).size(), std::size_t(1));
        QTRY_VERIFY(link->IsOpened());

        if (exitStatus < 0) {
            opener->MakeUnavailable();
        } else {
            opener->ExitWith(exitStatus);
        }
        MessageBoxCatcher catcher;
        QTest::mousePress(link, Qt::LeftButton);
        // Started is not opened: only xdg-open's status 0 is.
        QTRY_VERIFY(!link->IsOpened());
        MovePointerTo(QPoint(200, 5));
        QCOMPARE(link->TextColor(), HyperlinkBox::kNormalColor);
        QVERIFY(IsDrawnIn(link, HyperlinkBox::kNormalColor));
        QVERIFY(catcher.Boxes().empty());

        opener->MakeAvailable();
        opener->ExitWith(0);
        QTest::mousePress(link, Qt::LeftButton);
        QCOMPARE(WaitForCalls(exitStatus < 0 ? 2 : 3).size(), std::size_t(exitStatus < 0 ? 2 : 3));
        QTRY_VERIFY(link->IsOpened());
    }
};

QTEST_MAIN(ShellAndMessagesTest)
#include "tst_shell_and_messages.moc"
