#include "TestMain.h"

#include "FakeHttpServer.h"
#include "WaitForTask.h"
#include "fakes/FakeBrowser.h"

#include "platform/SchemeHandlerRegistration.h"
#include "platform/WebAuthSession.h"
#include "platform/WebAuthSessionError.h"

#include <QSignalSpy>
#include <QStandardPaths>

namespace tst_webauthsession {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestWebAuthSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completesWithTheRedirectHandedOverBySecondStart();
    void routesCallbacksBySchemeAndState();
    void cancelEndsTheWait();
    void browserThatCannotOpenLeavesNothingWaiting();
    void handOffWithoutRunningInstanceFails();
    void writesTheDesktopEntry_data();
    void writesTheDesktopEntry();
};

void TestWebAuthSession::completesWithTheRedirectHandedOverBySecondStart()
{
    FakeHttpServer provider;
    const QByteArray callback = "quillmarsh://auth/callback?code=a%2Bb%2Fc&state=S1";
    provider.route("GET", u"/authorize"_s, FakeResponse{.status = 302, .headers = {{"Location", callback}}});
    AuthCallbackRouter router;
    FakeBrowser browser(router);
    const QUrl page = provider.baseUrl().resolved(QUrl(u"/authorize?client_id=x&state=S1"_s));
    WebAuthSession session(page, u"quillmarsh"_s, u"S1"_s, router, browser.opener());

    QVERIFY(session.start());
    const QUrl received = waitForTask(session.callback());

    QCOMPARE(received.toEncoded(), callback);
    QCOMPARE(browser.openedUrls(), QList<QUrl>{page});
    QCOMPARE(router.waitingCount(), 0);
}

void TestWebAuthSession::routesCallbacksBySchemeAndState()
{
    AuthCallbackRouter router;
    QList<QUrl> first;
    QList<QUrl> second;
    const auto a = router.expect(u"quillmarsh"_s, u"A"_s, [&first](const QUrl& url) { first.append(url); });
    const auto b = router.expect(u"quillmarsh"_s, u"B"_s, [&second](const QUrl& url) { second.append(url); });

    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=x"_s)));
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=x&state=C"_s)));
    QVERIFY(!router.deliver(QUrl(u"otherapp://auth/callback?code=x&state=A"_s)));
    QVERIFY(router.deliver(QUrl(u"QuillMarsh://auth/callback?code=2&state=B"_s)));
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=3&state=B"_s)));
    router.deliverArguments({u"--verbose"_s, u"/home/ada/file.txt"_s, u"quillmarsh://auth/callback?state=A&code=1"_s});

    QCOMPARE(first, QList<QUrl>{QUrl(u"quillmarsh://auth/callback?state=A&code=1"_s)});
    QCOMPARE(second, QList<QUrl>{QUrl(u"QuillMarsh://auth/callback?code=2&state=B"_s)});
    QCOMPARE(router.waitingCount(), 0);
}

void TestWebAuthSession::cancelEndsTheWait()
{
    AuthCallbackRouter router;
    WebAuthSession session(QUrl(u"http://127.0.0.1:1/authorize"_s), u"quillmarsh"_s, u"S"_s, router,
                           [](const QUrl&) { return true; });
    QVERIFY(session.start());
    CancelToken cancel;
    QTimer::singleShot(50ms, [cancel]() mutable { cancel.cancel(); });

    try {
        waitForTask(session.callback(cancel));
        QFAIL("a cancelled wait must fail");
    } catch (const WebAuthSessionError& error) {
        QCOMPARE(error.code(), WebAuthSessionError::Code::canceledLogin);
    }
    QCOMPARE(router.waitingCount(), 0);
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=late&state=S"_s)));
}

void TestWebAuthSession::browserThatCannotOpenLeavesNothingWaiting()
{
    AuthCallbackRouter router;
    WebAuthSession session(QUrl(u"http://127.0.0.1:1/authorize"_s), u"quillmarsh"_s, u"S"_s, router,
                           [](const QUrl&) { return false; });
    QVERIFY(!session.start());
    QCOMPARE(router.waitingCount(), 0);
}

void TestWebAuthSession::handOffWithoutRunningInstanceFails()
{
    QTemporaryDir folder;
    const SingleInstance second(folder.path() + u"/nobody.socket"_s);
    QVERIFY(!second.handOff({u"quillmarsh://auth/callback?code=x&state=y"_s}, 200ms));

    // An instance that is ending closes its socket first: a new start runs
    // by itself rather than handing off to it.
    SingleInstance ending(folder.path() + u"/ending.socket"_s);
    QVERIFY(ending.listen());
    const SingleInstance next(folder.path() + u"/ending.socket"_s);
    QVERIFY(next.handOff({}, 200ms));
    ending.close();
    QVERIFY(!next.handOff({}, 200ms));
}

void TestWebAuthSession::writesTheDesktopEntry_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("execLine");
    QTest::addRow("plain path") << u"/opt/quillmarsh/bin/quillmarsh"_s
                                << u"Exec=\"/opt/quillmarsh/bin/quillmarsh\" %u"_s;
    QTest::addRow("space and percent") << u"/home/ada/My Apps/100%/quillmarsh"_s
                                       << u"Exec=\"/home/ada/My Apps/100%%/quillmarsh\" %u"_s;
    QTest::addRow("reserved characters") << u"/tmp/a\"b$c`d\\e/quillmarsh"_s
                                         << u"Exec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/quillmarsh\" %u"_s;
}

void TestWebAuthSession::writesTheDesktopEntry()
{
    QFETCH(QString, executable);
    QFETCH(QString, execLine);
    const QStringList schemes{u"quillmarsh"_s, u"com.googleusercontent.apps.1234-abc"_s};

    QVERIFY(SchemeHandlerRegistration::ensureRegistered(executable, schemes));

    QFile file(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + u"/applications/quillmarsh.desktop"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QCOMPARE(lines.first(), u"[Desktop Entry]"_s);
    QVERIFY2(lines.contains(execLine), qPrintable(lines.join(u'\n')));
    QVERIFY(lines.contains(
        u"MimeType=x-scheme-handler/quillmarsh;x-scheme-handler/com.googleusercontent.apps.1234-abc;"_s));
}

QM_TEST_MAIN(TestWebAuthSession)

} // namespace tst_webauthsession
#include "tst_webauthsession.moc"
