/*
 * Checks the view model behind the diagnostics tab: how it formats sizes and versions, loads
 * machine facts, exports recent log entries to a JSON file, reports the outcome and mirrors one
 * preference. Tests of the live model build a Tab, which joins a DiagnosticsService and the model
 * to a temporary folder, a manual clock and two gates. They set up gates, clock and folder first,
 * then call the model and run the event loop until its loading or extracting flag drops. The tab
 * and the service fetch their facts through separate gates, so either can be held alone.
 */
#include "TestMain.h"

#include "ManualClock.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"

#include "core/LogEntry.h"
#include "core/Logger.h"
#include "platform/LogStore.h"
#include "platform/SettingsStore.h"
#include "services/data/DiagnosticsService.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/diagnostics/DiagnosticsViewModel.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace tst_diagnosticsviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The tab's clock starts here, so an export made before the clock moves reaches back to 13:00 UTC.
const QDateTime start{QDate(2025, 3, 7), QTime(14, 0), QTimeZone::utc()};

// Holds every caller of `wait()` until `open()`; counts the callers.
class Gate : public QObject
{
    Q_OBJECT
public:
    // A QCoro task starts running when it is called, so a caller is counted at once and not only
    // when it awaits the result.
    [[nodiscard]] QCoro::Task<void> wait()
    {
        // Counted before the gate is looked at, so calls that pass through an open gate show up
        // too.
        ++calls;
        if (isOpen)
            co_return;
        co_await qCoro(this, &Gate::opened);
    }
    void open()
    {
        // The flag goes up before the signal, so a waiter that resumes and calls wait() again
        // passes instead of waiting for a signal already sent.
        isOpen = true;
        Q_EMIT opened();
    }
    void close() { isOpen = false; }

    int calls = 0;
    // Open from the start, so tests that do not hold anything need not touch the gate.
    bool isOpen = true;

Q_SIGNALS:
    void opened();
};

// The fixed values have known texts on the tab: 499'999'999 bytes of free disk become "0.5 GB" and
// the two models become "Running (2 models)". Callers vary only the memory and the system name,
// which is enough to tell one load from the next.
SystemInfo facts(quint64 totalRAM, const QString& os = u"Debian GNU/Linux 12 (bookworm)"_s)
{
    SystemInfo info;
    info.totalRAM = totalRAM;
    info.freeRAM = 1'000'000ULL;
    info.freeDiskSpace = 499'999'999ULL;
    info.osVersion = os;
    info.isOllamaInstalled = true;
    info.installedModels = {u"phi3:mini"_s, u"llama3.2:3b"_s};
    return info;
}

// The diagnostics tab over a log store and a Downloads folder of its own,
// the application's preferences, and machine facts that each wait at a gate.
struct Tab
{
    // The callbacks handed out here keep a pointer to this Tab, so it has to outlive whatever
    // calls them.
    Tab()
        : logs(folder.filePath(u"log.jsonl"_s))
        , diagnostics(
              logs, [this] { return machineFacts(serviceGate); }, serviceOptions())
        , model(DiagnosticsViewModel::Dependencies{diagnostics, [this] { return machineFacts(tabGate); }, preferences(),
                                                   [this](const QString& path) { revealed << path; }, clock.clock()})
    {
    }

    DiagnosticsService::Options serviceOptions()
    {
        DiagnosticsService::Options options;
        options.clock = clock.clock();
        // Looked up through a callback, so a test can change or clear the folder after
        // construction and the next export or location text follows it.
        options.downloadsFolder = [this] { return downloads; };
        return options;
    }

    QCoro::Task<SystemInfo> machineFacts(Gate& gate)
    {
        // Copied before the wait: a held load returns the facts of the moment it was asked for,
        // even if a test changes them before opening the gate.
        const SystemInfo now = current;
        // The named local keeps the task in this coroutine's frame for as long as it is suspended.
        QCoro::Task<void> waiting = gate.wait();
        co_await waiting;
        co_return now;
    }

    [[nodiscard]] Preferences& preferences() { return *rig.context().appState().preferences(); }

    void log(qint64 secondsBeforeNow, const QString& category, const QString& message)
    {
        // Stamped relative to the manual clock: 3000 seconds before 14:00 gives an entry at 13:10.
        logs.append({clock.now().addSecs(-secondsBeforeNow), QString::fromUtf16(Logger::subsystem), category,
                     LogLevel::error, message});
    }

    // A folder that does not exist yet gives an empty list.
    [[nodiscard]] QStringList writtenFiles() const { return QDir(downloads).entryList(QDir::Files, QDir::Name); }

    // Presses the button and waits for the extraction to end.
    void extract()
    {
        // The extracting flag must already be up when this call returns, or the wait below would
        // end before the work began.
        model.extractLogs();
        QTRY_VERIFY(!model.isExtracting());
    }

    TestAppContext rig;
    QTemporaryDir folder;
    // Only the path is set, the folder is not created: an export has to make the missing
    // directories itself.
    QString downloads = folder.filePath(u"home/Downloads"_s);
    ManualClock clock{start};
    LogStore logs;
    Gate serviceGate;
    Gate tabGate;
    SystemInfo current = facts(17'179'869'184ULL);
    QStringList revealed;
    // Members are built in declaration order, so this comes after the clock, the log store and the
    // gates it is given, and before the model that is built from it. Keep that order when adding
    // members.
    DiagnosticsService diagnostics;
    DiagnosticsViewModel model;
};

// Keeps the order of the rows, so a comparison also checks how they are arranged.
QStringList rowLabels(const QVariantList& rows)
{
    QStringList labels;
    for (const QVariant& row : rows)
        labels << row.toMap().value(u"label"_s).toString();
    return labels;
}

// Takes the first row with this label. A missing row gives an empty string, which fails a
// comparison with the expected text.
QString rowValue(const QVariantList& rows, const QString& label)
{
    for (const QVariant& row : rows) {
        if (row.toMap().value(u"label"_s) == label)
            return row.toMap().value(u"value"_s).toString();
    }
    return {};
}

// A file that cannot be read or does not hold a JSON object gives an empty object, so the checks
// on its fields fail rather than crash.
QJsonObject readDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// one it is named after. Tests that need the model build their own Tab, so none depends on what
// another left behind.
class TestDiagnosticsViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsGigabytesInAnyLocale_data();
    void formatsGigabytesInAnyLocale();
    void showsFactsAndReloadsBehindThem();
    void ignoresASecondPressWhileExtracting();
    void theAlertAndTheRevealNameTheLatestFile();
    void aFailureKeepsTheLastFile_data();
    void aFailureKeepsTheLastFile();
    void theSwitchFollowsThePreference();
    void namesTheVersionAndWhereTheFileGoes();
};

void TestDiagnosticsViewModel::formatsGigabytesInAnyLocale_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    // Gigabytes are decimal here: 17'179'869'184 / 1'000'000'000 is about 17.18, shown as 17.2,
    // where binary units would give 16.0.
    QTest::addRow("16 GiB of memory") << quint64(17'179'869'184ULL) << u"17.2 GB"_s;
    QTest::addRow("just under half a gigabyte") << quint64(499'999'999ULL) << u"0.5 GB"_s;
    QTest::addRow("nothing") << quint64(0) << u"0.0 GB"_s;
    // Large enough to show a thousands separator if there were one; German formatting would give
    // "2.000,4".
    QTest::addRow("a large disk") << quint64(2'000'398'934'016ULL) << u"2000.4 GB"_s;
}

void TestDiagnosticsViewModel::formatsGigabytesInAnyLocale()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    // A default-constructed QLocale holds the current default, kept here to be put back.
    const QLocale before;
    // A decimal comma and grouped thousands here must not reach the text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString formatted = DiagnosticsViewModel::gigabytes(bytes);
    // Restored before the comparison, because a failing QCOMPARE leaves the function and later
    // tests would run under the German locale.
    QLocale::setDefault(before);
    QCOMPARE(formatted, text);
}

void TestDiagnosticsViewModel::showsFactsAndReloadsBehindThem()
{
    Tab tab;
    // Closed before the first showing, so the loading state lasts long enough to be examined.
    tab.tabGate.close();
    QSignalSpy changes(&tab.model, &DiagnosticsViewModel::systemInfoChanged);

    tab.model.shown();
    QVERIFY(tab.model.isLoadingSystemInfo());
    QVERIFY(!tab.model.hasSystemInfo());
    QVERIFY(tab.model.infoRows().isEmpty());
    // One load at a time.
    tab.model.shown();
    // The gate counts each request for facts, so a second load would make this 2.
    QCOMPARE(tab.tabGate.calls, 1);

    tab.tabGate.open();
    QTRY_VERIFY(!tab.model.isLoadingSystemInfo());
    QVariantList rows = tab.model.infoRows();
    QCOMPARE(rowLabels(rows), (QStringList{u"OS Version"_s, u"App Version"_s, u"Total RAM"_s, u"Free Disk Space"_s,
                                           u"Ollama Status"_s}));
    QCOMPARE(rowValue(rows, u"OS Version"_s), u"Debian GNU/Linux 12 (bookworm)"_s);
    // Computed from the running program's own version and build number, so the check holds
    // whatever these are.
    QCOMPARE(rowValue(rows, u"App Version"_s),
             DiagnosticsViewModel::versionText(SystemInfo::appVersion(), SystemInfo::buildNumber()));
    QCOMPARE(rowValue(rows, u"Total RAM"_s), u"17.2 GB"_s);
    QCOMPARE(rowValue(rows, u"Free Disk Space"_s), u"0.5 GB"_s);
    QCOMPARE(rowValue(rows, u"Ollama Status"_s), u"Running (2 models)"_s);

    // The next showing keeps the rows in view until the new facts are in.
    tab.tabGate.close();
    // Must be set before the tab is shown again, since a load copies the facts when it starts.
    tab.current = facts(8'000'000'000ULL, u"Debian GNU/Linux 13 (trixie)"_s);
    tab.model.shown();
    QVERIFY(tab.model.isLoadingSystemInfo());
    QVERIFY(tab.model.hasSystemInfo());
    QCOMPARE(tab.model.infoRows(), rows);
    tab.tabGate.open();
    QTRY_VERIFY(!tab.model.isLoadingSystemInfo());
    rows = tab.model.infoRows();
    QCOMPARE(rowValue(rows, u"OS Version"_s), u"Debian GNU/Linux 13 (trixie)"_s);
    QCOMPARE(rowValue(rows, u"Total RAM"_s), u"8.0 GB"_s);
    // Two loads with at least a start and an end each give four signals; more are allowed.
    QVERIFY(changes.size() >= 4);
}

void TestDiagnosticsViewModel::ignoresASecondPressWhileExtracting()
{
    Tab tab;
    tab.serviceGate.close();

    tab.model.extractLogs();
    QVERIFY(tab.model.isExtracting());
    // Waits until the extraction is held at the gate, so the second press falls in the middle of
    // the first run.
    QTRY_COMPARE(tab.serviceGate.calls, 1);
    tab.model.extractLogs();
    tab.serviceGate.open();
    QTRY_VERIFY(!tab.model.isExtracting());

    QVERIFY(tab.model.showSuccess());
    // The gate is open by now but still counts, so a second run would show here as well as in the
    // number of files.
    QCOMPARE(tab.serviceGate.calls, 1);
    QCOMPARE(tab.writtenFiles().size(), 1);
}

void TestDiagnosticsViewModel::theAlertAndTheRevealNameTheLatestFile()
{
    Tab tab;
    LogCapture captured;
    // At 14:00 this entry is from 12:53:20, before the window that begins at 13:00. The next two
    // are from 13:10 and 13:59, which is why the document holds two entries.
    tab.log(4000, u"email"_s, u"older than the hour"_s);
    tab.log(3000, u"email"_s, u"fetch failed"_s);
    tab.log(60, u"authentication"_s, u"token refresh failed"_s);

    tab.extract();
    QVERIFY(tab.model.showSuccess());
    const QString first = tab.model.exportedFilePath();
    QCOMPARE(tab.model.successMessage(), u"Diagnostics logs saved to:\n"_s + first);
    tab.model.dismissSuccess();
    QVERIFY(!tab.model.showSuccess());

    // The last hour before the press, every category, with the machine facts.
    const QJsonObject document = readDocument(first);
    QCOMPARE(document[u"timeRange"_s][u"start"_s].toString(), u"2025-03-07T13:00:00Z"_s);
    QCOMPARE(document[u"logEntries"_s].toArray().size(), 2);
    // JSON numbers are read as doubles, and this value, a power of two, is represented exactly.
    QCOMPARE(document[u"systemInfo"_s][u"totalRAM"_s].toDouble(), 17'179'869'184.0);
    QVERIFY(captured.contains(u"general"_s, u"Diagnostics logs exported successfully"_s, LogLevel::info));

    // The file is named with the date and time of the export, so the clock has to move for the
    // second one to get a name of its own.
    tab.clock.advance(90);
    tab.extract();
    const QString second = tab.model.exportedFilePath();
    QVERIFY(second != first);
    QCOMPARE(tab.writtenFiles().size(), 2);
    QVERIFY(tab.model.showSuccess());
    QCOMPARE(tab.model.successMessage(), u"Diagnostics logs saved to:\n"_s + second);
    tab.model.revealExportedFile();
    QCOMPARE(tab.revealed, QStringList{second});
    QCOMPARE(QFileInfo(second).absolutePath(), QFileInfo(tab.downloads).absoluteFilePath());
}

void TestDiagnosticsViewModel::aFailureKeepsTheLastFile_data()
{
    QTest::addColumn<bool>("noDownloadsFolder");
    QTest::addColumn<QString>("messageStart");
    // Only the start of the message is compared, which leaves room for the details that follow in
    // the row below.
    QTest::addRow("no Downloads folder")
        << true << u"Unable to locate Downloads folder. Please check your system configuration."_s;
    // A path under a regular file cannot be made, also for root.
    QTest::addRow("Downloads under a file") << false << u"Failed to write diagnostics file: "_s;
}

void TestDiagnosticsViewModel::aFailureKeepsTheLastFile()
{
    QFETCH(bool, noDownloadsFolder);
    QFETCH(QString, messageStart);
    Tab tab;
    // A first export that succeeds provides the path that the failure must leave alone.
    tab.extract();
    const QString kept = tab.model.exportedFilePath();
    // Dismissed so that the later check for no success alert speaks about the failed run alone.
    tab.model.dismissSuccess();

    if (noDownloadsFolder) {
        // An empty path stands for a system without a Downloads folder.
        tab.downloads.clear();
    } else {
        // Opening for writing creates the regular file. It stays on disk after the QFile closes at
        // the end of this block, so the path below it remains impossible to create.
        QFile blocker(tab.folder.filePath(u"plain"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        tab.downloads = blocker.fileName() + u"/Downloads"_s;
    }
    // Starts after the first export, so the count below covers only the failed one.
    LogCapture captured;
    tab.clock.advance(5);
    tab.extract();

    QVERIFY(tab.model.showError());
    QVERIFY(!tab.model.showSuccess());
    QVERIFY2(tab.model.errorMessage().startsWith(messageStart), qPrintable(tab.model.errorMessage()));
    QCOMPARE(tab.model.exportedFilePath(), kept);
    QCOMPARE(captured.messagesStartingWith(u"Failed to export diagnostics: "_s, u"general"_s).size(), 1);
    tab.model.dismissError();
    QVERIFY(!tab.model.showError());

    // The button works again.
    tab.downloads = tab.folder.filePath(u"elsewhere"_s);
    tab.extract();
    QVERIFY(tab.model.showSuccess());
    QVERIFY(tab.model.exportedFilePath().startsWith(tab.downloads));
}

void TestDiagnosticsViewModel::theSwitchFollowsThePreference()
{
    Tab tab;
    QVERIFY(!tab.model.detailedLoggingEnabled());
    QSignalSpy changes(&tab.model, &DiagnosticsViewModel::detailedLoggingEnabledChanged);

    tab.model.setDetailedLoggingEnabled(true);
    QVERIFY(tab.preferences().detailedLoggingEnabled());
    QCOMPARE(changes.size(), 1);
    // It writes itself: nothing waits for a save.
    QCOMPARE(SettingsStore(SettingsStore::pathIn(tab.rig.configFolder())).boolValue(u"detailedLoggingEnabled"_s),
             std::optional<bool>(true));

    // A change made elsewhere shows here too.
    tab.preferences().setDetailedLoggingEnabled(false);
    QVERIFY(!tab.model.detailedLoggingEnabled());
    QCOMPARE(changes.size(), 2);
}

// A build without a number shows the version alone, not "(Build Unknown)";
// the file's place is the Downloads folder in words, not "[timestamp]".
void TestDiagnosticsViewModel::namesTheVersionAndWhereTheFileGoes()
{
    QCOMPARE(DiagnosticsViewModel::versionText(u"0.1.0"_s, u"Unknown"_s), u"0.1.0"_s);
    QCOMPARE(DiagnosticsViewModel::versionText(u"0.1.0"_s, u"42"_s), u"0.1.0 (Build 42)"_s);
    Tab tab;
    // The real home folder is used only to build the text; nothing is exported in this test.
    tab.downloads = QDir::homePath() + u"/Downloads"_s;
    QCOMPARE(tab.model.saveLocationText(), u"Logs will be saved to your Downloads folder (~/Downloads), in a file "
                                           u"named with the date and time of the export."_s);
    // A folder outside the home directory is shown with its full path instead of the "~" form.
    tab.downloads = u"/srv/shared/Downloads"_s;
    QVERIFY(tab.model.saveLocationText().contains(u"(/srv/shared/Downloads)"_s));
    tab.downloads.clear();
    QCOMPARE(tab.model.saveLocationText(), u"No Downloads folder was found, so the logs cannot be saved."_s);
}

QM_TEST_MAIN(TestDiagnosticsViewModel)

} // namespace tst_diagnosticsviewmodel

#include "tst_diagnosticsviewmodel.moc"
