#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "FakeHttpServer.h"
#include "StateWait.h"
#include "fakes/MailServiceRig.h"
#include "ui/SceneObjects.h"

#include "models/Email.h"
#include "models/TrustedImageSender.h"
#include "platform/PendingWork.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/Theme.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/EmailDetailModel.h"
#include "ui/reading/EmailWindowModel.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/reading/HtmlMessageViewModel.h"
#include "ui/state/UiContext.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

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

// What a message's page may still have on its way to its view as the view
// goes.
enum class PageEvent { Navigation, FinishedLoad, NewWindow, ContextMenu, Tooltip, HeightMeasurement };

// How a message's view goes.
enum class ViewEnd { UserClosesWindow, ArchiveClosesWindow, NextMessage };

// Counts the page events a web view hands on: a finished load only when it
// succeeded.
class EventCounter : public QObject
{
    Q_OBJECT

public:
    int heard = 0;

public Q_SLOTS:
    void hear() { ++heard; }
    void hearLoad(const QWebEngineLoadingInfo& load)
    {
        if (load.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            ++heard;
    }
};

// The signal of the web view that hands `event` on, and the slot that counts it.
std::pair<const char*, const char*> signalOf(PageEvent event)
{
    switch (event) {
    case PageEvent::Navigation:
        return {SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), SLOT(hear())};
    case PageEvent::FinishedLoad:
        return {SIGNAL(loadingChanged(QWebEngineLoadingInfo)), SLOT(hearLoad(QWebEngineLoadingInfo))};
    case PageEvent::NewWindow:
        return {SIGNAL(newWindowRequested(QQuickWebEngineNewWindowRequest*)), SLOT(hear())};
    case PageEvent::ContextMenu:
        return {SIGNAL(contextMenuRequested(QWebEngineContextMenuRequest*)), SLOT(hear())};
    case PageEvent::Tooltip:
        return {SIGNAL(tooltipRequested(QQuickWebEngineTooltipRequest*)), SLOT(hear())};
    case PageEvent::HeightMeasurement:
        break;
    }
    return {SIGNAL(javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, QString, int, QString)), SLOT(hear())};
}

const QString movePattern = u"/v1.0/me/messages/news/move"_s;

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
        app.context().appState().accounts()->setAccounts({account});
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
            app.context().databaseService().saveEmail(email);
            app.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, u"2025-03-09T10:00:00Z"_s));
        }
        app.context().appState().mail()->setEmails(emails);
    }

    // The Office 365 account "A" the messages belong to, signed in.
    [[nodiscard]] static EmailAccount officeAccount()
    {
        EmailAccount office = MailServiceRig().office365Account();
        office.id = sampleAccountId(u"A"_s);
        return office;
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

    // The message window of `id`, opened as a list opens one, once shown;
    // beside the main window with `mainWindow`, as in the program. The list
    // holds the messages of `listed`.
    QQuickWindow* openWindow(const QString& id, bool mainWindow = false, const QStringList& listed = {})
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*engine);
        engine->load(mainWindow ? mainWindowUrl() : QUrl(u"qrc:/qt/qml/Quillmarsh/Reading/EmailWindows.qml"_s));
        auto* windows =
            engine->singletonInstance<EmailWindowService*>(qmlTypeId("Quillmarsh.Reading", 1, 0, "EmailWindowService"));
        if (!windows)
            return nullptr;
        QList<EmailKey> context;
        for (const QString& listedId : listed)
            context.append({listedId, sampleAccountId(u"A"_s)});
        windows->setNavigationContext(EmailWindowService::Opener::EmailsTab, context);
        windows->open({id, sampleAccountId(u"A"_s)}, EmailWindowService::Opener::EmailsTab);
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
    void click(const QPointF& point, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window, button, {}, webView->mapToScene(point).toPoint());
    }

    // Runs `script` in the page, away from its own scripts.
    void run(const QString& script)
    {
        QMetaObject::invokeMethod(webView, "runJavaScript", Q_ARG(QString, script),
                                  Q_ARG(quint32, QWebEngineScript::ApplicationWorld));
    }

    // Keeps the page busy for a while, so that what it is asked next comes
    // back only after the test has gone on, even on a loaded machine; true
    // once the page is at it. The page would take input before a script
    // still to run, so its title tells when the script has begun.
    bool keepPageBusy()
    {
        run(u"document.title = 'busy'; for (const end = Date.now() + 10000; Date.now() < end;) {}"_s);
        return QTest::qWaitFor([this] { return webView->property("title").toString() == u"busy"_s; }, stateWait);
    }

    // Asks the busy page for `event`, which comes back later; true once
    // asked. A load is asked for by showing the images, once the page has
    // begun loading again with them.
    bool askFor(PageEvent event)
    {
        switch (event) {
        case PageEvent::Navigation:
            click({100, 35});
            return true;
        case PageEvent::FinishedLoad: {
            const QUrl page = webView->property("url").toUrl();
            detail->displayImages();
            return QTest::qWaitFor([this, &page] { return webView->property("url").toUrl() != page; }, stateWait);
        }
        case PageEvent::NewWindow:
            click({100, 75});
            return true;
        case PageEvent::ContextMenu:
            click({100, 35}, Qt::RightButton);
            return true;
        case PageEvent::Tooltip:
            QTest::mouseMove(window, webView->mapToScene(QPointF(100, 35)).toPoint());
            return true;
        case PageEvent::HeightMeasurement:
            Q_EMIT window->findChild<HtmlMessageViewModel*>()->measureRequested();
            return true;
        }
        return false;
    }

    // Ends the view as `end` says: the next message replaces it at once;
    // the window closes at once, or when its archive is answered.
    void endView(ViewEnd end)
    {
        switch (end) {
        case ViewEnd::UserClosesWindow:
            window->close();
            return;
        case ViewEnd::ArchiveClosesWindow:
            app.graph.http().release("POST", movePattern);
            return;
        case ViewEnd::NextMessage:
            window->findChild<EmailWindowModel*>()->navigateNext();
            return;
        }
    }

    TestAppContext app;
    UiContext ui{app.context()};
    const EmailAccount account = officeAccount();
    FakeHttpServer server;
    LinkRecorder browser;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    EmailDetailModel* detail = nullptr;
    QQuickItem* webView = nullptr;
    QQuickItem* scroll = nullptr;
};

// The menu of the window, while it shows.
QObject* shownMenu(const QQuickWindow& window)
{
    for (QObject* child : window.findChildren<QObject*>()) {
        if (child->inherits("QQuickMenu") && child->property("opened").toBool())
            return child;
    }
    return nullptr;
}

// The entries `menu` shows.
QList<QQuickItem*> shownMenuItems(const QObject& menu)
{
    QList<QQuickItem*> items;
    for (auto* item : menu.findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickMenuItem") && item->isVisible())
            items.append(item);
    }
    return items;
}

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

    // A right click on a link offers to copy it, and only that.
    void aLinksMenuCopiesTheLink()
    {
        PageRig rig;
        QVERIFY(rig.open(u"news"_s));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), stateWait);
        rig.click({100, 35}, Qt::RightButton);
        QObject* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = shownMenu(*rig.window)) != nullptr, stateWait);
        const QList<QQuickItem*> offered = shownMenuItems(*menu);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.constFirst()->property("text").toString(), u"Copy Link"_s);
        QQuickItem* copyLink = offered.constFirst();
        QTest::mouseClick(rig.window, Qt::LeftButton, {},
                          copyLink->mapToScene(QPointF(copyLink->width() / 2, copyLink->height() / 2)).toPoint());
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), rig.server.baseUrl().toString() + u"/link/plain"_s);
        QVERIFY(rig.browser.opened.isEmpty());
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

    // Whatever the page of a message still sends its view as the view goes
    // (a navigation, a finished load, a new window, a context menu, a
    // tooltip, the height it measured) reaches no view: the web view hands it
    // to the QML engine it belongs to without asking whether it still has
    // one, and a view leaves its engine as its window closes (by the user, or
    // by the program once the message is archived) or as another message
    // takes its place, a while before it is deleted. So the view goes at
    // once, its page with it. Each page is kept busy, so that the event asked
    // for comes only after the view was meant to go.
    void aPageEventAfterItsViewWentReachesNothing_data()
    {
        QTest::addColumn<PageEvent>("event");
        QTest::addColumn<ViewEnd>("end");
        const std::pair<const char*, PageEvent> events[] = {{"a navigation", PageEvent::Navigation},
                                                            {"a finished load", PageEvent::FinishedLoad},
                                                            {"a new window", PageEvent::NewWindow},
                                                            {"a context menu", PageEvent::ContextMenu}};
        for (const auto& [name, event] : events) {
            QTest::addRow("%s, the user closes the window", name) << event << ViewEnd::UserClosesWindow;
            QTest::addRow("%s, archived, the window closes", name) << event << ViewEnd::ArchiveClosesWindow;
        }
        QTest::addRow("a tooltip, the user closes the window") << PageEvent::Tooltip << ViewEnd::UserClosesWindow;
        QTest::addRow("a measured height, the user closes the window")
            << PageEvent::HeightMeasurement << ViewEnd::UserClosesWindow;
        QTest::addRow("a navigation, the next message") << PageEvent::Navigation << ViewEnd::NextMessage;
    }

    void aPageEventAfterItsViewWentReachesNothing()
    {
        QFETCH(PageEvent, event);
        QFETCH(ViewEnd, end);
        PageRig rig;
        // Archived, a message the list does not hold closes its window.
        const QStringList listed = end == ViewEnd::NextMessage ? QStringList{u"news"_s, u"trusted"_s} : QStringList();
        QVERIFY(rig.openWindow(u"news"_s, false, listed));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), stateWait);
        if (end == ViewEnd::ArchiveClosesWindow) {
            rig.app.graph.http().hold("POST", movePattern);
            rig.window->findChild<EmailWindowModel*>()->archive();
            QTRY_COMPARE_WITH_TIMEOUT(rig.app.graph.http().requests("POST", movePattern).size(), 1, stateWait);
        }
        const QPointer<QQuickItem> webView = rig.webView;
        EventCounter events;
        const auto [signal, slot] = signalOf(event);
        QVERIFY(QObject::connect(webView, signal, &events, slot));
        // Whether the view was gone when its window hid or its message changed.
        std::optional<bool> goneAsItWent;
        const auto went = [&webView, &goneAsItWent] {
            if (!goneAsItWent)
                goneAsItWent = webView.isNull();
        };
        QObject::connect(rig.window, &QWindow::visibleChanged, &events, went);
        QObject::connect(rig.detail, &EmailDetailModel::keyChanged, &events, went);

        QVERIFY(rig.keepPageBusy());
        QVERIFY(rig.askFor(event));
        QCOMPARE(events.heard, 0);
        rig.endView(end);
        QTRY_VERIFY_WITH_TIMEOUT(goneAsItWent.has_value(), stateWait);
        QCOMPARE(events.heard, 0);
        QVERIFY(*goneAsItWent);
    }

    // The program ends with a message's page still loading, its windows
    // closed (as the desktop closes them at the end of a session) or left
    // open (its Quit): its end runs what is pending, which lets the page's
    // events in, then takes the QML engine apart. No view is left for them
    // that has left its engine.
    void aQuitWithAMessagePageLoadingLeavesNoView_data()
    {
        QTest::addColumn<bool>("windowsClosed");
        QTest::addRow("its windows closed") << true;
        QTest::addRow("its windows open") << false;
    }

    void aQuitWithAMessagePageLoadingLeavesNoView()
    {
        QFETCH(bool, windowsClosed);
        PageRig rig;
        QVERIFY(rig.openWindow(u"news"_s, true));
        QTRY_VERIFY_WITH_TIMEOUT(rig.loaded(), stateWait);
        const QPointer<QQuickItem> webView = rig.webView;
        QVERIFY(rig.keepPageBusy());
        QVERIFY(rig.askFor(PageEvent::FinishedLoad));
        QTRY_VERIFY_WITH_TIMEOUT(webView->property("loading").toBool(), stateWait);
        if (windowsClosed) {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                window->close();
            QVERIFY(!webView);
        }
        // As the program's end does once its event loop has returned.
        PendingWork::finishAll();
        rig.engine.reset();
        QVERIFY(!webView);
    }
};

QM_TEST_GUI_MAIN(TestHtmlMessagePage)

} // namespace tst_htmlmessagepage

#include "tst_htmlmessagepage.moc"
