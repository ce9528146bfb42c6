// Generate against a real HTTP server on 127.0.0.1, and the start-up steps
// around the HTTP request object: its creation when the window is created,
// the "系统不支持操作" start-up, and its release after the window has gone.
//
// The service address is read once per process, so one server serves the
// whole executable; each case sets its reply. The unreachable-service case
// stops that server and therefore runs last. (JSON bodies are written as
// plain escaped literals: moc does not read raw string literals here.)

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>

#include "app/exit_routines.h"
#include "app/qt/main_window.h"
#include "app/window_events.h"
#include "app_test_support.h"
#include "automation/class_registry.h"
#include "automation/com_init.h"
#include "shortening/http_request.h"
#include "test_http_server.h"

using brenvik::AutomationObject;
using brenvik::ClassEntry;
using brenvik::ClassRegistry;
using brenvik::ControlId;
using brenvik::httpRequest;
using brenvik::MainWindow;
using brenvik::testing::CannedResponse;
using brenvik::testing::MessageBoxCatcher;
using brenvik::testing::TestHttpServer;

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese texts in the rows compare equal with what
// the widgets and boxes hold.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// A status-200 reply with `body`. No other part of the response is given here.
CannedResponse Json(const char* body) { return CannedResponse{200, body}; }

// The value of `name` in a form body (application/x-www-form-urlencoded).
QString FormField(const std::string& body, const QString& name) {
    // Pairs are tried in order, and the first whose undecoded name equals `name` wins. An empty
    // body splits into one empty pair that matches no name, so the result is "<missing>".
    for (const QByteArray& pair : QByteArray::fromStdString(body).split('&')) {
        // indexOf gives -1 when a pair has no '='. left(-1) and mid(0) then both yield the whole
        // pair, so such a pair is read as its own name and value.
        const qsizetype equals = pair.indexOf('=');
        if (QString::fromUtf8(pair.left(equals)) != name) continue;
        QByteArray value = pair.mid(equals + 1);
        // '+' is turned into a space before percent-decoding. So "my+alias" gives "my alias",
        // while an encoded "%2B" still comes out as a literal '+'.
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    // No case expects this value, so a field absent from the body fails the comparison instead of
    // passing as an empty string.
    return QStringLiteral("<missing>");
}

}  // namespace

class GenerateTest : public QObject {
    Q_OBJECT

private:
    // Held by pointer so serviceUnreachable can destroy it and make the service address stop
    // answering. It lives from initTestCase until that case.
    std::unique_ptr<TestHttpServer> server;
    // What a window made by a case itself creates its objects from; it outlives the window.
    ClassRegistry classes;
    // Remade for every case: init builds one through StartUp, and
    // startUpWithTheRegisteredHttpClasses replaces it with one built from `classes`.
    std::unique_ptr<MainWindow> window;

    QString ResultBox() {
        // 编辑框3 is the box Generate writes its result into. The cast assumes it is a
        // QPlainTextEdit.
        return qobject_cast<QPlainTextEdit*>(window->Control(ControlId::编辑框3))->toPlainText();
    }
    void Type(ControlId id, const QString& text) {
        // setText changes the text without key events, so the whole string, blanks included,
        // reaches the box unchanged.
        qobject_cast<QLineEdit*>(window->Control(id))->setText(text);
    }

    // The start-up steps from the holder to the shown window.
    void StartUp() {
        // The global request holder is made before the window exists, because OnWindowCreated
        // fills it. cleanup undoes these steps in reverse: the window goes first, then
        // ReleaseGlobals.
        httpRequest = std::make_unique<AutomationObject>();
        window = std::make_unique<MainWindow>();
        brenvik::OnWindowCreated(*window);
        window->ShowCentered();
    }

    // Presses 按钮2 and returns the boxes it showed; each box's snapshot is
    // the content of 编辑框3 while that box was up.
    std::vector<brenvik::testing::CapturedBox> PressGenerate() {
        // The catcher must exist before the click, so that boxes raised while the click is handled
        // are recorded. Its lambda runs while each box is up, and its result becomes that box's
        // snapshot.
        MessageBoxCatcher catcher([this] { return ResultBox(); });
        QTest::mouseClick(window->Control(ControlId::按钮2), Qt::LeftButton);
        return catcher.Boxes();
    }

private slots:
    void initTestCase() {
        server = std::make_unique<TestHttpServer>();
        // The variable is set before any window exists, so the first Generate of the run already
        // sees this server's address.
        qputenv("BRENVIK_SERVICE_URL", QByteArray::fromStdString(server->Url("/create.php")));
        // Paired with OleUninitialize in cleanupTestCase. Every window and request object of the
        // run is made between the two.
        brenvik::OleInitialize();
    }
    void cleanupTestCase() { brenvik::OleUninitialize(); }

    void init() { StartUp(); }
    // The window goes before ReleaseGlobals, the reverse of StartUp. This also runs after the case
    // that has already released everything, so ReleaseGlobals then meets an empty holder.
    void cleanup() {
        window.reset();
        brenvik::ReleaseGlobals();
    }

    // Each row gives a canned reply and what 编辑框3 and the single box must show afterwards. An
    // empty expected value means Generate shows nothing for that part of the reply.
    void reply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expectedResult");
        QTest::addColumn<QString>("expectedMessage");
        const QByteArray json = "application/json; charset=utf-8";
        QTest::newRow("both members")
            << 200 << json
            << QByteArray("{\"tinyurl\":\"http://t.example/abc\",\"message\":\"生成成功\"}")
            << "http://t.example/abc" << U("生成成功");
        QTest::newRow("without tinyurl")
            << 200 << json << QByteArray("{\"status\":0,\"message\":\"该短网址已被占用\"}") << ""
            << U("该短网址已被占用");
        QTest::newRow("without message")
            << 200 << json << QByteArray("{\"tinyurl\":\"http://t.example/q\"}")
            << "http://t.example/q"
            << "";
        QTest::newRow("html error page")
            << 500 << QByteArray("text/html")
            << QByteArray("<html><body><h1>500 Internal Server Error</h1></body></html>") << ""
            << "";
        QTest::newRow("empty reply") << 200 << json << QByteArray() << ""
                                     << "";
        QTest::newRow("not an object") << 200 << json << QByteArray("[1,2,3]") << ""
                                       << "";
        // Members that are not strings are shown as their JSON text: the number 12 becomes "12"
        // and true becomes "true".
        QTest::newRow("members of other kinds")
            << 200 << json << QByteArray("{\"tinyurl\":12,\"message\":true}") << "12"
            << "true";
        // The tinyurl value carries a character code page 936 lacks, so it reaches 编辑框3 as '?'.
        // The message's character exists there and survives.
        QTest::newRow("character outside GBK")
            << 200 << json
            << QByteArray(
                   "{\"tinyurl\":\"http://t.example/\xF0\x9F\x98\x80\","
                   "\"message\":\"\xE2\x82\xAC ok\"}")
            << "http://t.example/?" << U("€ ok");
    }

    void reply() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expectedResult);
        QFETCH(QString, expectedMessage);
        // The Content-Type is set per row, so the HTML rows send a reply that is JSON neither by
        // type nor by body.
        server->Respond(CannedResponse{
            status, body.toStdString(), {{"Content-Type", contentType.toStdString()}}});
        // Prefilled so that rows expecting an empty result prove Generate clears 编辑框3 rather than
        // leaving the old text.
        window->WriteText(ControlId::编辑框3, brenvik::Text("left from before"));
        // Leading and trailing blanks, a Chinese path and a query holding '&' and '=' check that
        // the url field is encoded so these characters stay inside its value.
        Type(ControlId::编辑框1, U(" http://example.com/长/路径?a=1&b=2 "));
        Type(ControlId::编辑框2, U("my alias"));
        // Counted before the press, so exactly one request per press is asserted whatever earlier
        // cases sent.
        const std::size_t before = server->Requests().size();

        const auto boxes = PressGenerate();

        QCOMPARE(server->Requests().size(), before + 1);
        const auto request = server->LastRequest();
        QCOMPARE(request.method, std::string("POST"));
        QCOMPARE(request.path, std::string("/create.php"));
        // The two texts go as they were typed: nothing trimmed or dropped.
        QCOMPARE(FormField(request.body, "url"), U(" http://example.com/长/路径?a=1&b=2 "));
        QCOMPARE(FormField(request.body, "alias"), QStringLiteral("my alias"));

        QCOMPARE(ResultBox(), expectedResult);
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, U("信息："));
        QCOMPARE(boxes[0].text, expectedMessage);
        // Equal snapshots show the result was in 编辑框3 while the box was up, not written after it
        // closed.
        QCOMPARE(boxes[0].snapshot, expectedResult);  // 编辑框3 was written before the box
    }

    // 编辑框1 is read as an address: what code page 936 lacks goes as
    // percent-encoded UTF-8, not '?'. 编辑框2 is sent as it stands.
    void anAddressOutsideTheCodePageIsSentWhole() {
        server->Respond(Json("{\"tinyurl\":\"http://t.example/u\",\"message\":\"ok\"}"));
        Type(ControlId::编辑框1, U("https://ex.com/über/ก/😀?q=中"));
        Type(ControlId::编辑框2, U("ก"));
        PressGenerate();
        const auto request = server->LastRequest();
        // FormField removes one layer of form encoding. So the %-sequences left in the expected
        // value are those Generate itself produced for the characters outside the code page, while
        // ü and 中 stay as text.
        QCOMPARE(FormField(request.body, "url"),
                 U("https://ex.com/über/%E0%B8%81/%F0%9F%98%80?q=中"));
        // The same character in 编辑框2 is not percent-encoded; it becomes '?'.
        QCOMPARE(FormField(request.body, "alias"), QStringLiteral("?"));
        QCOMPARE(ResultBox(), QStringLiteral("http://t.example/u"));
    }

    // A freshly made window has 编辑框1 and 编辑框2 empty. The request still goes out with two empty
    // fields, and the reply is shown.
    void emptyBoxesAreSentAllTheSame() {
        server->Respond(Json("{\"tinyurl\":\"http://t.example/r\",\"message\":\"随机短网址\"}"));
        const auto boxes = PressGenerate();
        const auto request = server->LastRequest();
        // FormField yields an empty value for "url=", and QCOMPARE treats empty and null QStrings
        // as equal. So this passes for a present but empty field and fails on "<missing>".
        QCOMPARE(FormField(request.body, "url"), QString());
        QCOMPARE(FormField(request.body, "alias"), QString());
        QCOMPARE(ResultBox(), QStringLiteral("http://t.example/r"));
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, U("随机短网址"));
    }

    void secondPressReplacesTheResultAlsoWhenItFails() {
        Type(ControlId::编辑框1, QStringLiteral("http://example.com/"));
        server->Respond(Json("{\"tinyurl\":\"http://t.example/one\",\"message\":\"ok\"}"));
        QCOMPARE(PressGenerate().at(0).text, QStringLiteral("ok"));
        QCOMPARE(ResultBox(), QStringLiteral("http://t.example/one"));

        // A 404 HTML page after a success must clear the earlier tinyurl from 编辑框3 and show an
        // empty box.
        server->Respond(
            CannedResponse{404, "<html>Not Found</html>", {{"Content-Type", "text/html"}}});
        const auto boxes = PressGenerate();
        QCOMPARE(ResultBox(), QString());
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, QString());

        // A third success shows the failure left no state that stops later presses.
        server->Respond(Json("{\"tinyurl\":\"http://t.example/three\",\"message\":\"again\"}"));
        QCOMPARE(PressGenerate().at(0).text, QStringLiteral("again"));
        QCOMPARE(ResultBox(), QStringLiteral("http://t.example/three"));
    }

    // Each row removes some request class identifiers from the registry. Generate works while at
    // least one of the two remains.
    void startUpWithTheRegisteredHttpClasses_data() {
        QTest::addColumn<QStringList>("unregistered");
        QTest::addColumn<bool>("works");
        QTest::newRow("both classes") << QStringList{} << true;
        QTest::newRow("only Microsoft.XMLHTTP") << QStringList{"MSXML2.XMLHTTP"} << true;
        QTest::newRow("only MSXML2.XMLHTTP") << QStringList{"Microsoft.XMLHTTP"} << true;
        QTest::newRow("neither") << QStringList{"MSXML2.XMLHTTP", "Microsoft.XMLHTTP"} << false;
    }

    void startUpWithTheRegisteredHttpClasses() {
        QFETCH(QStringList, unregistered);
        QFETCH(bool, works);
        // Undoes what init built, so this case can make its own window from a reduced registry.
        // The framework's cleanup still runs afterwards.
        cleanup();
        // The system classes without those named.
        std::vector<ClassEntry> entries = brenvik::SystemClassEntries();
        for (const QString& identifier : unregistered) {
            // erase_if returns how many entries it removed, so the check fails if a named
            // identifier was not in the system list.
            QVERIFY(std::erase_if(entries, [&](const ClassEntry& entry) {
                return entry.progId == identifier.toStdString();
            }));
        }
        // Assigned before the window is built, because the window and OnWindowCreated are both
        // given this registry.
        classes = ClassRegistry(std::move(entries));

        httpRequest = std::make_unique<AutomationObject>();
        window = std::make_unique<MainWindow>(classes);
        {
            // The snapshot records whether the window was visible when a box came up. The failing
            // row expects the message before ShowCentered.
            MessageBoxCatcher catcher([this] {
                return window->isVisible() ? QStringLiteral("window shown")
                                           : QStringLiteral("window hidden");
            });
            brenvik::OnWindowCreated(*window, classes);
            if (works) {
                QVERIFY(catcher.Boxes().empty());
            } else {
                QCOMPARE(catcher.Boxes().size(), std::size_t(1));
                QCOMPARE(catcher.Boxes()[0].title, U("信息："));
                QCOMPARE(catcher.Boxes()[0].text, U("系统不支持操作"));
                QCOMPARE(catcher.Boxes()[0].snapshot, QStringLiteral("window hidden"));
            }
        }
        // OnWindowCreated leaves the holder empty exactly on the row where no class remains.
        QCOMPARE(httpRequest->IsEmpty(), !works);
        window->ShowCentered();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // The window works either way; without a request object every press
        // empties 编辑框3 and shows an empty box, and nothing is sent.
        server->Respond(Json("{\"tinyurl\":\"http://t.example/s\",\"message\":\"ok\"}"));
        window->WriteText(ControlId::编辑框3, brenvik::Text("old"));
        const std::size_t before = server->Requests().size();
        const auto boxes = PressGenerate();
        QCOMPARE(server->Requests().size(), before + (works ? 1 : 0));
        QCOMPARE(ResultBox(), works ? QStringLiteral("http://t.example/s") : QString());
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, works ? QStringLiteral("ok") : QString());
    }

    void requestObjectIsReleasedOnceAfterTheWindowHasGone() {
        QVERIFY(!httpRequest->IsEmpty());
        // A weak_ptr watches the object without keeping it alive, so expired() shows when the last
        // owner has let it go.
        const std::weak_ptr<brenvik::DispatchObject> object = httpRequest->Get();
        // As an exit routine, the release happens only when RunExitRoutines runs, not when the
        // window is destroyed.
        brenvik::RegisterExitRoutine(brenvik::ReleaseGlobals);

        // Destroying the window must leave both the holder and its object alive.
        window.reset();
        QVERIFY(!object.expired());
        QVERIFY(httpRequest);

        // This runs ReleaseGlobals once. The line below and the framework's cleanup then call it
        // twice more on the empty holder.
        brenvik::RunExitRoutines();
        QVERIFY(object.expired());
        QVERIFY(!httpRequest);
        brenvik::RunExitRoutines();  // nothing left to run
        brenvik::ReleaseGlobals();   // and a stray second release is harmless
        QVERIFY(!httpRequest);
    }

    // Last: stops the one server.
    void serviceUnreachable() {
        // One successful press first shows the server was working, so the later failure comes from
        // the stopped server alone.
        server->Respond(Json("{\"tinyurl\":\"http://t.example/x\",\"message\":\"ok\"}"));
        QCOMPARE(PressGenerate().at(0).text, QStringLiteral("ok"));
        // Destroying the server closes the address for the rest of the run. QtTest runs slots in
        // declaration order, which is why this case comes last.
        server.reset();

        const auto boxes = PressGenerate();
        QCOMPARE(ResultBox(), QString());
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].title, U("信息："));
        // An unreachable service ends like a non-JSON reply: 编辑框3 is empty and the one box titled
        // 信息： is empty.
        QCOMPARE(boxes[0].text, QString());
    }
};

// Creates the application object and runs the private slots in order, with init and cleanup around
// each case.
QTEST_MAIN(GenerateTest)
#include "tst_generate.moc"
