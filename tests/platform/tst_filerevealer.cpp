#include "TestMain.h"

#include "platform/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusServer>
#include <QTemporaryDir>
#include <QUrl>

namespace tst_filerevealer {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A peer-to-peer link standing in for the session bus: the file manager, if
// any, answers on the far end, and nothing of the machine can answer instead.
class PeerLink
{
public:
    explicit PeerLink(QObject* fileManager)
        : m_server(u"unix:tmpdir=%1"_s.arg(m_folder.path()))
    {
        QObject::connect(&m_server, &QDBusServer::newConnection, &m_server,
                         [this, fileManager](const QDBusConnection& farEnd) {
            m_farEnd = farEnd.name();
            if (fileManager) {
                QDBusConnection(farEnd).registerObject(u"/org/freedesktop/FileManager1"_s, fileManager,
                                                       QDBusConnection::ExportScriptableSlots);
            }
        });
    }
    ~PeerLink()
    {
        QDBusConnection::disconnectFromPeer(m_nearEnd);
        if (!m_farEnd.isEmpty())
            QDBusConnection::disconnectFromPeer(m_farEnd);
    }

    PeerLink(const PeerLink&) = delete;
    PeerLink& operator=(const PeerLink&) = delete;

    [[nodiscard]] QDBusConnection connect()
    {
        QDBusConnection connection = QDBusConnection::connectToPeer(m_server.address(), m_nearEnd);
        // The far end is set up before a call can reach it.
        (void)QTest::qWaitFor([this] { return !m_farEnd.isEmpty(); }, 10'000);
        return connection;
    }

private:
    QTemporaryDir m_folder;
    QDBusServer m_server;
    const QString m_nearEnd = u"revealer-test"_s;
    QString m_farEnd;
};

} // namespace

// What a file manager is asked, as it receives it.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shown << uris;
        startupIds << startupId;
    }
};

class TestFileRevealer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheFileInTheFileManager();
    void opensTheFolderWhenNoFileManagerAnswers_data();
    void opensTheFolderWhenNoFileManagerAnswers();
};

void TestFileRevealer::showsTheFileInTheFileManager()
{
    FakeFileManager manager;
    PeerLink link(&manager);
    const QDBusConnection connection = link.connect();
    QVERIFY(connection.isConnected());
    QList<QUrl> opened;

    const FileRevealer reveal = fileManagerRevealer(connection, [&opened](const QUrl& folder) {
        opened << folder;
        return true;
    });
    reveal(u"/home/ada/Downloads/quillmarsh diagnostics.json"_s);

    QTRY_COMPARE(manager.shown.size(), 1);
    QCOMPARE(manager.shown.constFirst(), QStringList{u"file:///home/ada/Downloads/quillmarsh%20diagnostics.json"_s});
    QCOMPARE(manager.startupIds.constFirst(), QString());
    // The folder opens only when the file manager fails; give a reply the time to arrive.
    QTest::qWait(200);
    QVERIFY(opened.isEmpty());
}

void TestFileRevealer::opensTheFolderWhenNoFileManagerAnswers_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addRow("nobody answers") << true;
    QTest::addRow("no session bus") << false;
}

void TestFileRevealer::opensTheFolderWhenNoFileManagerAnswers()
{
    QFETCH(bool, connected);
    PeerLink link(nullptr);
    const QDBusConnection connection = connected ? link.connect() : QDBusConnection(u"revealer-test-none"_s);
    QCOMPARE(connection.isConnected(), connected);
    QList<QUrl> opened;

    const FileRevealer reveal = fileManagerRevealer(connection, [&opened](const QUrl& folder) {
        opened << folder;
        return true;
    });
    reveal(u"/home/ada/Downloads/quillmarsh-diagnostics-2025-03-07-140000.json"_s);

    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.constFirst(), QUrl(u"file:///home/ada/Downloads"_s));
}

QM_TEST_MAIN(TestFileRevealer)

} // namespace tst_filerevealer

#include "tst_filerevealer.moc"
