/*
 * Tests how a browser sign-in gets its answer back: a WebAuthSession opens a page through an
 * opener function and waits at an AuthCallbackRouter, which matches incoming URLs by scheme and
 * state. It also covers SingleInstance, which hands arguments to a running instance over a socket,
 * and SchemeHandlerRegistration, which decides whether to write, keep or remove the user's desktop
 * entry. The registration tests work on the same entry in the user's data folder, so what one
 * leaves behind is there for the next, and a test that depends on a starting state must set it up
 * itself.
 */
#include "TestMain.h"

#include "FakeHttpServer.h"
#include "WaitForTask.h"
#include "fakes/FakeBrowser.h"

#include "platform/SchemeHandlerRegistration.h"
#include "platform/WebAuthSession.h"
#include "platform/WebAuthSessionError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    void buildFolderLeavesAnEntryNotItsOwn();
    void installedProgramReliesOnItsEntry_data();
    void installedProgramReliesOnItsEntry();
};

namespace {

QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program's own entry template and icon.
SchemeHandlerRegistration programRegistration()
{
    return SchemeHandlerRegistration(QString::fromUtf8(resource(u":/desktop/quillmarsh.desktop.in"_s)),
                                     resource(u":/desktop/quillmarsh.svg"_s));
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString userEntryPath()
{
    return userDataFolder() + u"/applications/quillmarsh.desktop"_s;
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads as empty, so a caller cannot tell a missing file from an
    // empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    // QFile does not create parent folders, so they are made first. If that fails, opening the
    // file fails too and the result is false.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The order matters: the MimeType line expected below lists the schemes in this same order.
const QStringList schemes{u"quillmarsh"_s, u"com.googleusercontent.apps.1234-abc"_s};
const QByteArray bothSchemes =
    "MimeType=x-scheme-handler/quillmarsh;x-scheme-handler/com.googleusercontent.apps.1234-abc;\n";
// Handles both schemes but lacks the X-Quillmarsh-Build-Folder line found in entries written for a
// build folder, so it counts as somebody else's. It is built from bothSchemes at start-up and must
// stay defined after it.
const QByteArray foreignEntry =
    "[Desktop Entry]\nType=Application\nName=Quillmarsh\nExec=quillmarsh %u\n" + bothSchemes;

} // namespace

void TestWebAuthSession::completesWithTheRedirectHandedOverBySecondStart()
{
    FakeHttpServer provider;
    // The code holds an escaped plus and slash, so comparing the encoded form at the end shows
    // that the escapes survive the whole trip. The state S1 is the one the session waits for.
    const QByteArray callback = "quillmarsh://auth/callback?code=a%2Bb%2Fc&state=S1";
    // The provider shows no login page but answers the authorize request straight away with a
    // redirect to the program's own scheme.
    provider.route("GET", u"/authorize"_s, FakeResponse{.status = 302, .headers = {{"Location", callback}}});
    AuthCallbackRouter router;
    FakeBrowser browser(router);
    const QUrl page = provider.baseUrl().resolved(QUrl(u"/authorize?client_id=x&state=S1"_s));
    WebAuthSession session(page, u"quillmarsh"_s, u"S1"_s, router, browser.opener());

    QVERIFY(session.start());
    const QUrl received = waitForTask(session.callback());

    QCOMPARE(received.toEncoded(), callback);
    QCOMPARE(browser.openedUrls(), QList<QUrl>{page});
    // A finished session must leave no expectation behind in the router.
    QCOMPARE(router.waitingCount(), 0);
}

void TestWebAuthSession::routesCallbacksBySchemeAndState()
{
    AuthCallbackRouter router;
    QList<QUrl> first;
    QList<QUrl> second;
    // Both expectations share one scheme, so only the state can decide which of them receives a
    // callback.
    const auto a = router.expect(u"quillmarsh"_s, u"A"_s, [&first](const QUrl& url) { first.append(url); });
    const auto b = router.expect(u"quillmarsh"_s, u"B"_s, [&second](const QUrl& url) { second.append(url); });

    // Three refusals: no state at all, a state nobody waits for, and a known state under a foreign
    // scheme. None of them may use up an expectation.
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=x"_s)));
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=x&state=C"_s)));
    QVERIFY(!router.deliver(QUrl(u"otherapp://auth/callback?code=x&state=A"_s)));
    // QUrl lowercases the scheme when it parses, so this spelling still matches the expectation
    // for quillmarsh.
    QVERIFY(router.deliver(QUrl(u"QuillMarsh://auth/callback?code=2&state=B"_s)));
    // The delivery before this one used up the expectation for B, so a repeated callback is
    // refused and the second list keeps one URL.
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=3&state=B"_s)));
    // Arguments come as a whole command line: the option and the file path match nothing, and the
    // URL is found although its state precedes its code.
    router.deliverArguments({u"--verbose"_s, u"/home/ada/file.txt"_s, u"quillmarsh://auth/callback?state=A&code=1"_s});

    QCOMPARE(first, QList<QUrl>{QUrl(u"quillmarsh://auth/callback?state=A&code=1"_s)});
    QCOMPARE(second, QList<QUrl>{QUrl(u"QuillMarsh://auth/callback?code=2&state=B"_s)});
    QCOMPARE(router.waitingCount(), 0);
}

void TestWebAuthSession::cancelEndsTheWait()
{
    AuthCallbackRouter router;
    // The opener claims success without opening anything, so no callback arrives and only the
    // cancellation can end the wait.
    WebAuthSession session(QUrl(u"http://127.0.0.1:1/authorize"_s), u"quillmarsh"_s, u"S"_s, router,
                           [](const QUrl&) { return true; });
    QVERIFY(session.start());
    CancelToken cancel;
    // The timer fires once waitForTask runs the event loop. Cancelling the captured copy ends the
    // wait that was given the original, as copies of a token share their state.
    QTimer::singleShot(50ms, [cancel]() mutable { cancel.cancel(); });

    try {
        waitForTask(session.callback(cancel));
        QFAIL("a cancelled wait must fail");
    } catch (const WebAuthSessionError& error) {
        // The caller sees a cancelled wait as a session error with its own code, not as a
        // CancellationError.
        QCOMPARE(error.code(), WebAuthSessionError::Code::canceledLogin);
    }
    QCOMPARE(router.waitingCount(), 0);
    // A callback that arrives after the cancellation finds nobody waiting and is refused.
    QVERIFY(!router.deliver(QUrl(u"quillmarsh://auth/callback?code=late&state=S"_s)));
}

void TestWebAuthSession::browserThatCannotOpenLeavesNothingWaiting()
{
    AuthCallbackRouter router;
    WebAuthSession session(QUrl(u"http://127.0.0.1:1/authorize"_s), u"quillmarsh"_s, u"S"_s, router,
                           [](const QUrl&) { return false; });
    // When the opener reports failure, start() must withdraw its expectation itself, since
    // callback() is never awaited here.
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
    // An empty argument list still counts as handed off, as long as an instance is listening.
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
    // A percent sign starts a field code in an Exec line, so one in the path is doubled, while the
    // %u at the end stays single.
    QTest::addRow("space and percent") << u"/home/ada/My Apps/100%/quillmarsh"_s
                                       << u"Exec=\"/home/ada/My Apps/100%%/quillmarsh\" %u"_s;
    // Two layers of escaping apply: quoting puts a backslash before each reserved character, then
    // the entry's string format doubles every backslash. A quote thus gets two backslashes in
    // front, and a single backslash becomes four in the file, written as eight in this literal.
    QTest::addRow("reserved characters") << u"/tmp/a\"b$c`d\\e/quillmarsh"_s
                                         << u"Exec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/quillmarsh\" %u"_s;
}

void TestWebAuthSession::writesTheDesktopEntry()
{
    QFETCH(QString, executable);
    QFETCH(QString, execLine);
    const SchemeHandlerRegistration registration = programRegistration();

    // The empty second argument means that no installed entry exists, so the entry is written to
    // the user's data folder.
    QVERIFY(registration.ensureRegistered(executable, QString(), schemes));

    const QStringList lines = QString::fromUtf8(readFile(userEntryPath())).split(u'\n');
    QCOMPARE(lines.first(), u"[Desktop Entry]"_s);
    for (const QString& line :
         {execLine, u"Icon=quillmarsh"_s, u"StartupWMClass=Quillmarsh"_s, u"X-Quillmarsh-Build-Folder=true"_s,
          u"MimeType=x-scheme-handler/quillmarsh;x-scheme-handler/com.googleusercontent.apps.1234-abc;"_s})
        QVERIFY2(lines.contains(line), qPrintable(line + u" missing from:\n"_s + lines.join(u'\n')));
    // No placeholder of the entry template may be left unfilled.
    QVERIFY(!lines.join(u'\n').contains(u"@QM_"_s));
    QCOMPARE(readFile(userDataFolder() + u"/icons/hicolor/scalable/apps/quillmarsh.svg"_s),
             resource(u":/desktop/quillmarsh.svg"_s));
    // Keeps the comparison above from passing on two empty arrays, which is what both readers
    // return for a file they cannot open.
    QVERIFY(readFile(userDataFolder() + u"/icons/hicolor/scalable/apps/quillmarsh.svg"_s).startsWith("<svg"));

    // The program moved: the entry follows it.
    QVERIFY(registration.ensureRegistered(u"/moved/quillmarsh"_s, QString(), schemes));
    QVERIFY(readFile(userEntryPath()).contains("Exec=\"/moved/quillmarsh\" %u\n"));
}

// A program installed into the user's own folders has its entry where a
// build folder writes one: a build folder's run must not take it over.
void TestWebAuthSession::buildFolderLeavesAnEntryNotItsOwn()
{
    QFile::remove(userEntryPath());
    QVERIFY(writeFile(userEntryPath(), foreignEntry));

    // The entry already handles both schemes, so the call succeeds without writing.
    QVERIFY(programRegistration().ensureRegistered(u"/build/src/app/quillmarsh"_s, QString(), schemes));
    QCOMPARE(readFile(userEntryPath()), foreignEntry);

    // This scheme is not in the entry. The call must report failure rather than add it, because
    // the entry is not its own to change.
    QVERIFY(!programRegistration().ensureRegistered(u"/build/src/app/quillmarsh"_s, QString(),
                                                    {u"com.googleusercontent.apps.other"_s}));
    QCOMPARE(readFile(userEntryPath()), foreignEntry);
}

void TestWebAuthSession::installedProgramReliesOnItsEntry_data()
{
    QTest::addColumn<QByteArray>("userEntry");
    QTest::addColumn<QByteArray>("installedEntry");
    QTest::addColumn<bool>("prefixInDataDirs");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("userEntryKept");

    const QByteArray installed = foreignEntry;
    const QByteArray buildFolderEntry =
        programRegistration().desktopEntry(u"/home/ada/quillmarsh/build/src/app/quillmarsh"_s, schemes).toUtf8();
    // The plain case: the installed entry handles both schemes and lies under a folder the desktop
    // reads, so the user's folder needs no entry.
    QTest::addRow("nothing else") << QByteArray() << installed << true << true << false;
    QTest::addRow("a build folder's entry goes") << buildFolderEntry << installed << true << true << false;
    // An entry in the user's data folder takes precedence over one of the same name in the system
    // folders. The installed entry is therefore not in effect, and the result is false even though
    // the user's entry names both schemes.
    QTest::addRow("a user's own entry stays, and hides it") << foreignEntry << installed << true << false << true;
    QTest::addRow("prefix the desktop does not read") << QByteArray() << installed << false << false << false;
    // The installed entry names only quillmarsh, while the call asks for the second scheme as
    // well.
    QTest::addRow("a scheme missing")
        << QByteArray() << QByteArray("[Desktop Entry]\nName=Quillmarsh\nMimeType=x-scheme-handler/quillmarsh;\n")
        << true << false << false;
}

void TestWebAuthSession::installedProgramReliesOnItsEntry()
{
    QFETCH(QByteArray, userEntry);
    QFETCH(QByteArray, installedEntry);
    QFETCH(bool, prefixInDataDirs);
    QFETCH(bool, registered);
    QFETCH(bool, userEntryKept);
    // Rows and earlier tests share the user's folder, so the entry and the icon are cleared before
    // each row sets up its own state.
    QFile::remove(userEntryPath());
    const QTemporaryDir prefix;
    const QString entryPath = prefix.path() + u"/share/applications/quillmarsh.desktop"_s;
    QVERIFY(writeFile(entryPath, installedEntry));
    const QString userIcon = userDataFolder() + u"/icons/hicolor/scalable/apps/quillmarsh.svg"_s;
    QFile::remove(userIcon);
    // An empty column means the user has no entry. Otherwise an icon is placed beside it, so the
    // checks below can show that both stay or go together.
    if (!userEntry.isEmpty()) {
        QVERIFY(writeFile(userEntryPath(), userEntry));
        QVERIFY(writeFile(userIcon, "<svg/>"));
    }
    const QByteArray previousDataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", prefixInDataDirs ? prefix.path().toUtf8() + "/share:/usr/share" : "/usr/share");
    // QCOMPARE and QVERIFY return from the function when they fail, so a guard puts the variable
    // back on that path too.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", previousDataDirs); });

    QCOMPARE(programRegistration().ensureRegistered(prefix.path() + u"/bin/quillmarsh"_s, entryPath, schemes),
             registered);
    QCOMPARE(QFileInfo::exists(userEntryPath()), userEntryKept);
    QCOMPARE(QFileInfo::exists(userIcon), userEntryKept);
    // Whatever the outcome, the installed entry is only read and never rewritten.
    QCOMPARE(readFile(entryPath), installedEntry);
}

QM_TEST_MAIN(TestWebAuthSession)

} // namespace tst_webauthsession
#include "tst_webauthsession.moc"
