#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "FakeHttpServer.h"
#include "ui/SceneObjects.h"

#include "models/Email.h"
#include "models/TrustedImageSender.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/Theme.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/EmailDetailModel.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/reading/HtmlMessageViewModel.h"
#include "ui/state/UiContext.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineScript>
#include <QtQml/qqml.h>

#include <memory>

namespace tst_htmlmessagepage {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the user's browser.
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// A newsletter with every kind of remote reference, aimed at `server`.
QString newsletter(const FakeHttpServer& server)
{
    QFile fixture(QStringLiteral(QM_TEST_DATA_DIR "/reading/remote-references.html"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("the fixture of remote references cannot be read");
    return QString::fromUtf8(fixture.readAll()).replace(u"{{server}}"_s, server.baseUrl().toString());
}

// The program's graph on fakes, a server that counts what message pages
// ask of it, and the detail pane of one message in a window of its own.
struct PageRig
{
    PageRig()
    {
        server.routeMatching("GET", u"/img/.*"_s, [](const RecordedRequest&) {
            return FakeResponse{.body = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQV"
                                                               "R42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII="),
                                .contentType = "image/png"};
        });
        server.routeMatching("GET", u"/css/.*"_s, [](const RecordedRequest&) {
            return FakeResponse{.body = "h1 { color: #205080; }", .contentType = "text/css"};
        });
        for (const char* scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");
        QList<Email> emails;
        for (const QString& id : {u"news"_s, u"trusted"_s}) {
            Email email;
            email.id = id;
            email.providerAccountId = sampleAccountId(u"A"_s);
            email.subject = u"Spring newsletter"_s;
            email.from = {u"Shop News"_s, id + u"@shop.example"_s};
            email.body = newsletter(server);
            email.receivedDate = TestAppContext::start;
            emails.append(email);
        }
        app.context().appState().mail()->setEmails(emails);
    }

    ~PageRig()
    {
        for (const char* scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // A window with the pane of message `id`, once its page has loaded and
    // reported its height.
    QQuickWindow* open(const QString& id)
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*engine);
        const QString account = sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces);
        engine->loadData(
            u"import QtQuick\nimport Quillmarsh.Reading\n"
            "Window { width: 800; height: 700; visible: true; title: \"Message\"\n"
            "  EmailDetailContent { anchors.fill: parent; emailId: \"%1\"; accountId: \"%2\" } }"_s.arg(id, account)
                .toUtf8());
        if (engine->rootObjects().isEmpty())
            return nullptr;
        return take(qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst()));
    }

    // The message window of `id`, opened as a list opens one, once shown.
    QQuickWindow* openWindow(const QString& id)
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*engine);
        engine->load(QUrl(u"qrc:/qt/qml/Quillmarsh/Reading/EmailWindows.qml"_s));
        auto* windows =
            engine->singletonInstance<EmailWindowService*>(qmlTypeId("Quillmarsh.Reading", 1, 0, "EmailWindowService"));
        if (!windows)
            return nullptr;
        windows->open({id, sampleAccountId(u"A"_s)});
        QQuickWindow* opened = nullptr;
        const bool made =
            QTest::qWaitFor([&opened] { return (opened = shownWindow(u"emailWindow"_s)) != nullptr; }, 20000);
        return made ? take(opened) : nullptr;
    }

    // `opened`, with its pane and page found, once exposed.
    QQuickWindow* take(QQuickWindow* opened)
    {
        window = opened;
        if (!window)
            return nullptr;
        detail = window->findChild<EmailDetailModel*>();
        webView = window->findChild<QQuickItem*>(u"messageWebView"_s);
        scroll = window->findChild<QQuickItem*>(u"messageScroll"_s);
        return detail && webView && scroll && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    // The paths the pages asked the server for, in order.
    [[nodiscard]] QStringList requested() const
    {
        QStringList paths;
        for (const RecordedRequest& request : server.requests())
            paths.append(request.path);
        return paths;
    }

    [[nodiscard]] bool loaded() const { return detail->htmlContentHeight() > 900; }

    // A number `script` works out in the page, away from its own scripts;
    // -1 until it answers.
    [[nodiscard]] double pageNumber(const QString& script)
    {
        QJSValue answer = engine->newObject();
        answer.setProperty(u"y"_s, -1);
        const QJSValue keep =
            engine->evaluate(u"(function(answer) { return function(y) { answer.y = y; }; })"_s).call({answer});
        QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, script),
                                  Q_ARG(quint32, QWebEngineScript::ApplicationWorld), Q_ARG(QJSValue, keep));
        if (!QTest::qWaitFor([&answer] { return answer.property(u"y"_s).toNumber() >= 0; }, 5000))
            return -1;
        return answer.property(u"y"_s).toNumber();
    }

    // How far the page is scrolled in the web engine.
    [[nodiscard]] double pageScrollY() { return pageNumber(u"window.scrollY"_s); }

    // A click on the page, at a point of its own.
    void click(const QPointF& point)
    {
        QTest::mouseClick(window, Qt::LeftButton, {}, webView->mapToScene(point).toPoint());
    }

    TestAppContext app;
    UiContext ui{app.context()};
    FakeHttpServer server;
    LinkRecorder browser;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    EmailDetailModel* detail = nullptr;
    QQuickItem* webView = nullptr;
    QQuickItem* scroll = nullptr;
};

// What a page must never ask for, whatever it is allowed.
bool anyNavigation(const QStringList& paths)
{
    return std::any_of(paths.cbegin(), paths.cend(), [](const QString& path) {
        return path.startsWith(u"/frame"_s) || path.startsWith(u"/refresh"_s) || path.startsWith(u"/form"_s)
               || path.startsWith(u"/link"_s);
    });
}

// Whether the picture holds more than one colour: the page was drawn.
bool drawn(const QImage& picture)
{
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 3) {
        for (int x = 0; x < picture.width(); x += 3) {
            if (picture.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

// The HTML view in a real web engine on a display server, against a server
// that counts every request a message makes.
class TestHtmlMessagePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("The web engine draws on the X11 platform under xvfb-run");
        setUpUserInterface();
    }

    void loadsNothingRemoteUntilImagesAreShown()
    {
        PageRig rig;
        QVERIFY(rig.open(u"news"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), 20000);
        QCOMPARE(rig.requested(), QStringList());
        QVERIFY(rig.detail->showImagesBanner());
        QVERIFY(!rig.webView->property("settings").value<QObject*>()->property("javascriptEnabled").toBool());
        // The reported height sizes the pane around the page, up to a screenful of it.
        const double screenful = rig.scroll->height() - 32;
        QCOMPARE(rig.detail->htmlFrameHeight(), std::min(rig.detail->htmlContentHeight(), screenful));
        QTRY_COMPARE(rig.webView->height(), rig.detail->htmlFrameHeight());
        QVERIFY(rig.scroll->property("contentHeight").toDouble() > rig.detail->htmlFrameHeight());
        QVERIFY(drawn(rig.window->grabWindow().copy(rig.webView->mapRectToScene(rig.webView->boundingRect())
                                                        .toRect()
                                                        .intersected(QRect(QPoint(), rig.window->size())))));

        rig.detail->displayImages();
        for (const QString& path : {u"/img/src.png"_s, u"/img/srcset.png"_s, u"/img/background.png"_s,
                                    u"/img/shorthand.png"_s, u"/css/link.css"_s, u"/css/import.css"_s})
            QTRY_VERIFY2_WITH_TIMEOUT(rig.requested().contains(path), qPrintable(path), 20000);
        QVERIFY2(!anyNavigation(rig.requested()), qPrintable(rig.requested().join(u' ')));
    }

    void linksOpenInTheBrowserAndThePageStays()
    {
        PageRig rig;
        QVERIFY(rig.open(u"news"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), 20000);
        const QUrl page = rig.webView->property("url").toUrl();
        rig.click({80, 115});
        rig.click({100, 35});
        QTRY_COMPARE(rig.browser.opened.size(), 1);
        rig.click({100, 75});
        QTRY_COMPARE(rig.browser.opened.size(), 2);
        const QString server = rig.server.baseUrl().toString();
        QCOMPARE(rig.browser.opened, (QList<QUrl>{QUrl(server + u"/link/plain"_s), QUrl(server + u"/link/blank"_s)}));
        QCOMPARE(rig.webView->property("url").toUrl(), page);
        QVERIFY(rig.loaded());
        QCOMPARE(rig.requested(), QStringList());

        // The wheel over the page scrolls the pane to its end, then the page inside its view.
        auto* view = rig.window->findChild<HtmlMessageViewModel*>();
        QVERIFY(view);
        const QPoint over = rig.webView->mapToScene(QPointF(300, 100)).toPoint();
        const auto turn = [&rig, over](int notches) {
            QWheelEvent wheel(over, rig.window->mapToGlobal(over), {}, {0, -120 * notches}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(rig.window, &wheel);
        };
        turn(1);
        QVERIFY(rig.scroll->property("contentY").toDouble() > 0);
        QCOMPARE(view->pageOffset(), 0.0);
        while (!rig.scroll->property("atYEnd").toBool())
            turn(1);
        const double offset = view->pageOffset();
        turn(3);
        QVERIFY(view->pageOffset() > offset);
        QTRY_COMPARE(rig.pageScrollY(), view->pageOffset());
        turn(-80);
        QCOMPARE(view->pageOffset(), 0.0);
        QCOMPARE(rig.scroll->property("contentY").toDouble(), 0.0);
    }

    // An HTML body reads at the size a plain one has: the program's body
    // text, at every text size.
    void htmlTextIsThePlainBodysSize_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addRow("1.0") << 1.0;
        QTest::addRow("1.5") << 1.5;
    }

    void htmlTextIsThePlainBodysSize()
    {
        QFETCH(double, scale);
        PageRig rig;
        Preferences& preferences = *rig.app.context().appState().preferences();
        preferences.setTextScaleFactor(scale);
        QVERIFY(rig.open(u"news"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), 20000);
        const int plainSize = Theme(preferences).body().pixelSize();
        QCOMPARE(rig.pageNumber(u"parseFloat(getComputedStyle(document.body).fontSize)"_s), double(plainSize));
    }

    void loadsATrustedSendersImagesAtOnce()
    {
        PageRig rig;
        rig.app.context().senderLists().addTrustedImageSender(
            {QUuid::createUuid(), u" TRUSTED@shop.example"_s, u"Shop News"_s, TestAppContext::start});
        QVERIFY(rig.open(u"trusted"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.requested().contains(u"/img/src.png"_s), 20000);
        QTRY_VERIFY(rig.loaded());
        QVERIFY(!rig.detail->showImagesBanner());
        QVERIFY(!anyNavigation(rig.requested()));
    }

    // A message window closed while its page still works out an answer (its
    // height, as after the images came in) lets that answer fall. The view
    // leaves the QML engine as its window closes, and is deleted only once the
    // event loop comes round: an answer handled with the close, before that,
    // reached a view without an engine, at the program's end too.
    void aClosedWindowsPageAnswersNoOne()
    {
        PageRig rig;
        QVERIFY(rig.openWindow(u"news"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), 20000);
        auto* view = rig.window->findChild<HtmlMessageViewModel*>();
        QVERIFY(view);
        const auto run = [&rig](const QString& script) {
            QMetaObject::invokeMethod(rig.webView, "runJavaScript", Q_ARG(QString, script),
                                      Q_ARG(quint32, QWebEngineScript::ApplicationWorld));
        };
        // The page is busy for a while, so that the measurement asked next
        // answers only after the window has closed; the title set after it
        // tells when the page has answered everything before.
        run(u"for (const end = Date.now() + 1000; Date.now() < end;) {}"_s);
        Q_EMIT view->measureRequested();
        run(u"document.title = 'answered'"_s);
        const QPointer<QQuickWindow> closed = rig.window;
        const QPointer<QQuickItem> webView = rig.webView;
        bool answeredBeforeDeletion = false;
        QEventLoop turn;
        QTimer::singleShot(0, &turn, [&] {
            closed->close();
            // Events handled in this turn, whose deferred deletions wait for
            // the loop to come round.
            QEventLoop events;
            QObject::connect(webView, SIGNAL(titleChanged()), &events, SLOT(quit()));
            QTimer::singleShot(20000, &events, &QEventLoop::quit);
            events.exec();
            QTimer::singleShot(500, &events, &QEventLoop::quit);
            events.exec();
            answeredBeforeDeletion = webView && webView->property("title").toString() == u"answered"_s;
            turn.quit();
        });
        turn.exec();
        QVERIFY(answeredBeforeDeletion);
        QVERIFY(!shownWindow(u"emailWindow"_s));
        QTRY_VERIFY(!closed);
    }
};

QM_TEST_GUI_MAIN(TestHtmlMessagePage)

} // namespace tst_htmlmessagepage

#include "tst_htmlmessagepage.moc"
