/*
 * Checks the facts gathered about a machine that is to run local models: the messages for too
 * little memory or disk space, the reading of the kernel's memory text, and the search for an
 * Ollama installation. That search combines a program on PATH with the model list of a server,
 * here a fake one, while fixed machine facts are passed through. PATH belongs to the whole
 * process, so each row of that test replaces it and puts it back.
 */
#include "TestMain.h"

#include "WaitForTask.h"
#include "fakes/FakeOllamaServer.h"

#include "models/SystemInfo.h"
#include "platform/HttpClient.h"
#include "platform/MachineProbe.h"
#include "services/llm/SystemInfoSource.h"

#include <QFile>
#include <QTemporaryDir>

namespace tst_systeminfosource {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// PATH holds only a folder, with or without an `ollama` program in it, for
// as long as this lives.
class SearchPath
{
public:
    // The old PATH is saved in the initializer list, before the body overwrites it.
    explicit SearchPath(bool withOllama)
        : m_previous(qgetenv("PATH"))
    {
        if (withOllama) {
            QFile script(m_dir.filePath(u"ollama"_s));
            script.open(QIODevice::WriteOnly);
            script.write("#!/bin/sh\nexit 0\n");
            script.close();
            // Without the execute permission a search of PATH would not accept the file as a
            // program.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    // The destructor body runs before the members are destroyed, so PATH no longer points to the
    // folder when that is deleted.
    ~SearchPath() { qputenv("PATH", m_previous); }

    // A copy would restore PATH when it is destroyed, while the first object still counts on its
    // own folder being there.
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace

class TestSystemInfoSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesEachUnmetMinimum_data();
    void namesEachUnmetMinimum();
    void readsTheKernelsMemoryFigures();
    void findsTheModelServer_data();
    void findsTheModelServer();
};

void TestSystemInfoSource::namesEachUnmetMinimum_data()
{
    QTest::addColumn<quint64>("totalRAM");
    QTest::addColumn<quint64>("freeDisk");
    QTest::addColumn<QStringList>("issues");

    // A figure below its minimum never reads as the minimum.
    const QString ram = u"8 GB RAM minimum required (you have 7.9 GB)"_s;
    const QString disk = u"5 GB free disk space required (you have 4.9 GB)"_s;
    // The minimum itself is enough; gigabytes are decimal here, so 8 GB is 8,000,000,000 bytes.
    QTest::addRow("both met at the minimum") << 8'000'000'000ULL << 5'000'000'000ULL << QStringList{};
    QTest::addRow("memory a byte short") << 7'999'999'999ULL << 5'000'000'000ULL << QStringList{ram};
    QTest::addRow("disk a byte short") << 8'000'000'000ULL << 4'999'999'999ULL << QStringList{disk};
    // Rounded to one decimal, 7.96 would read as 8.0 and contradict the message, so the figure is
    // cut to 7.9.
    QTest::addRow("memory of 7.96 GB") << 7'960'000'000ULL << 5'000'000'000ULL << QStringList{ram};
    QTest::addRow("both short, memory first") << 7'999'999'999ULL << 4'999'999'999ULL << QStringList{ram, disk};
    // An unknown size arrives as 0 and is reported as a shortage.
    QTest::addRow("disk unknown") << 32'000'000'000ULL << 0ULL
                                  << QStringList{u"5 GB free disk space required (you have 0.0 GB)"_s};
}

void TestSystemInfoSource::namesEachUnmetMinimum()
{
    QFETCH(quint64, totalRAM);
    QFETCH(quint64, freeDisk);
    QFETCH(QStringList, issues);
    SystemInfo info;
    info.totalRAM = totalRAM;
    info.freeDiskSpace = freeDisk;
    QCOMPARE(info.readinessIssues(), issues);
}

void TestSystemInfoSource::readsTheKernelsMemoryFigures()
{
    MachineFacts facts;
    facts.readMeminfo("MemTotal:       16318412 kB\nMemFree:         1200000 kB\nMemAvailable:    9000000 kB\n");
    // The kernel's kB is 1024 bytes, so 16318412 kB becomes 16,710,053,888 bytes.
    QCOMPARE(facts.totalRAM, 16318412ULL * 1024);
    // Free memory is taken from MemFree, not from the larger MemAvailable.
    QCOMPARE(facts.freeRAM, 1200000ULL * 1024);

    MachineFacts broken;
    // A value that is not a number leaves the figure at 0.
    broken.readMeminfo("MemTotal: lots\n");
    QCOMPARE(broken.totalRAM, 0ULL);
    QCOMPARE(broken.freeRAM, 0ULL);
}

void TestSystemInfoSource::findsTheModelServer_data()
{
    QTest::addColumn<bool>("onPath");
    // -1: no server answers.
    QTest::addColumn<int>("models");
    // Either sign is enough for installed: the program on PATH or a server that answers, even with
    // an empty list.
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("status");

    QTest::addRow("nothing") << false << -1 << false << u"Not Installed"_s;
    QTest::addRow("command only") << true << -1 << true << u"Installed (No models)"_s;
    QTest::addRow("server without models") << false << 0 << true << u"Installed (No models)"_s;
    QTest::addRow("server with one model") << false << 1 << true << u"Running (1 model)"_s;
    QTest::addRow("server with two models") << false << 2 << true << u"Running (2 models)"_s;
    QTest::addRow("both, two models") << true << 2 << true << u"Running (2 models)"_s;
}

void TestSystemInfoSource::findsTheModelServer()
{
    QFETCH(bool, onPath);
    QFETCH(int, models);
    QFETCH(bool, installed);
    QFETCH(QString, status);
    const SearchPath path(onPath);
    FakeOllamaServer server;
    const QList<std::pair<QString, qint64>> available{{u"qwen2.5:7b"_s, 4'700'000'000},
                                                      {u"phi3:mini"_s, 2'300'000'000}};
    // The -1 for no server is raised to 0 here, since it is no valid length for the list.
    server.setModels(available.mid(0, std::max(models, 0)));
    // Without a server the address points to a local port where no answer is expected, so the
    // request fails instead of reaching the fake.
    const QString baseURL = models < 0 ? u"http://127.0.0.1:1"_s : server.baseURL();
    // Fixed facts keep the result independent of the machine running the test.
    const MachineFacts fixed{24'000'000'000ULL, 1'000'000ULL, 9'000'000'000ULL, u"Test OS 1"_s};
    HttpClient http;
    const SystemInfoSource source(
        http, [baseURL] { return baseURL; }, [fixed] { return fixed; });

    const SystemInfo info = waitForTask(source.current());
    QCOMPARE(info.isOllamaInstalled, installed);
    QCOMPARE(info.ollamaStatus(), status);
    // The names must arrive in the server's order, without their sizes.
    const QStringList expectedModels = QStringList{u"qwen2.5:7b"_s, u"phi3:mini"_s}.mid(0, std::max(models, 0));
    QCOMPARE(info.installedModels, expectedModels);
    QCOMPARE(info.totalRAM, fixed.totalRAM);
    QCOMPARE(info.freeDiskSpace, fixed.freeDiskSpace);
    QCOMPARE(info.osVersion, u"Test OS 1"_s);
}

QM_TEST_MAIN(TestSystemInfoSource)

} // namespace tst_systeminfosource
#include "tst_systeminfosource.moc"
