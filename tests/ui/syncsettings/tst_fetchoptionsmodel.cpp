/*
 * Drives the fetch options' model over an application context with a settable clock and fake mail
 * servers. An import action picks a window from the accounts' stored progress records, puts it in
 * the shared selection and starts the manual sync run; the tests then read the windows back from
 * the requests the fakes recorded and check how far each record moved. Most of the state is shared
 * through AppState, so the toolbar's status and a second model must agree with the first. Spies
 * are set up before the action they watch, and requests are read only after the run has signalled
 * its end.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "helpers/LocalZone.h"
#include "log/LogCapture.h"
#include "state/MailSamples.h"

#include "core/UuidText.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/ImportProgress.h"
#include "platform/SettingsStore.h"
#include "services/mail/FetchWindow.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/StartupSequence.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/emails/EmailsTabStatus.h"
#include "ui/syncsettings/AccountImportListModel.h"
#include "ui/syncsettings/FetchOptionsModel.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

namespace tst_fetchoptionsmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// A day in Berlin, at 15:00 unless said otherwise.
QDateTime june(int day, int hour = 15)
{
    return QDateTime(QDate(2025, 6, day), QTime(hour, 0), QTimeZone("Europe/Berlin"));
}

// May and June both lie in Berlin's summer time, so two of these dates at the same hour are whole
// 24-hour days apart, also across the end of the month.
QDateTime may(int day, int hour = 15)
{
    return QDateTime(QDate(2025, 5, day), QTime(hour, 0), QTimeZone("Europe/Berlin"));
}

// The options over the program's graph on fakes, at 10 June 15:00 in Berlin,
// with signed-in accounts: "A" on Office 365 (Graph), "B" on Gmail.
struct Options
{
    // The letters decide which accounts exist, and an empty list leaves the program without one.
    // The body runs after the model is built, so the model has to follow the clock and the
    // accounts as they are set here.
    explicit Options(const QStringList& letters = {u"A"_s, u"B"_s})
    {
        rig.clock.set(june(10));
        QList<EmailAccount> accounts = sampleAccounts(letters);
        for (EmailAccount& account : accounts) {
            // The provider follows from the first letter of the sample address, which sends A's
            // requests to the Graph fake and B's to the Gmail fake. Their windows can then be told
            // apart by server.
            account.provider = account.email.startsWith(u'b') ? EmailProvider::gmail : EmailProvider::office365;
            account.isAuthenticated = true;
            account.accessToken = u"access"_s;
            // One hour after the rig's clock, not the real one, so the token still counts as
            // current at the time the tests run in.
            account.tokenExpiry = june(10).addSecs(3600);
        }
        state().accounts()->setAccounts(accounts);
        state().preferences()->setCategories(sampleCategories({u"Work"_s, u"Other"_s}));
    }

    AppState& state() { return rig.context().appState(); }
    Preferences& preferences() { return *state().preferences(); }

    // Stores a record wanting history from `from` and imported back to `oldest`.
    void record(const QString& letter, const QDateTime& from, const QDateTime& oldest)
    {
        // The start date given here replaces the default one of a week back, which
        // showingStoresTheRecord sees for an account without a record.
        ImportProgress progress =
            ImportProgress::fresh(sampleAccountId(letter), june(10), QTimeZone::systemTimeZone(), from);
        progress.oldestImportedDate = oldest;
        // One unbroken range from the oldest imported date up to now, so the record has no gaps
        // and agrees with oldestImportedDate.
        progress.importedRanges = {{oldest, june(10)}};
        preferences().updateImportProgress(progress);
    }

    // The windows the run asked each provider for, as (start, end) in whole seconds.
    QList<std::pair<qint64, qint64>> graphWindows()
    {
        // The two captures are the ISO times around the filter's "ge" and "le". They are turned
        // into seconds since the epoch so that both providers' windows compare as the same kind of
        // number.
        static const QRegularExpression bounds(u"ge (\\S+) and receivedDateTime le (\\S+)"_s);
        QList<std::pair<qint64, qint64>> windows;
        for (const RecordedRequest& request : rig.graph.http().requests()) {
            const QRegularExpressionMatch match = bounds.match(request.parameter(u"$filter"_s));
            // Requests without such a filter are passed over, so the result counts window queries
            // and not all traffic.
            if (request.method == "GET" && match.hasMatch())
                windows.append({QDateTime::fromString(match.captured(1), Qt::ISODate).toSecsSinceEpoch(),
                                QDateTime::fromString(match.captured(2), Qt::ISODate).toSecsSinceEpoch()});
        }
        return windows;
    }
    QList<std::pair<qint64, qint64>> gmailWindows()
    {
        // Gmail's search takes its bounds as seconds since the epoch already, so the captures need
        // no date parsing.
        static const QRegularExpression bounds(u"after:(\\d+) before:(\\d+)"_s);
        QList<std::pair<qint64, qint64>> windows;
        for (const RecordedRequest& request : rig.gmail.http().requests("GET", u"/gmail/v1/users/me/messages"_s)) {
            const QRegularExpressionMatch match = bounds.match(request.parameter(u"q"_s));
            if (match.hasMatch())
                windows.append({match.captured(1).toLongLong(), match.captured(2).toLongLong()});
        }
        return windows;
    }

    // What a fetch of the chunk `start`..`end` asks for: its whole days.
    static std::pair<qint64, qint64> fetched(const QDateTime& start, const QDateTime& end)
    {
        // The expected window goes through the same rounding to days as the program's own, in the
        // zone the test has set. Comparing with the bare 15:00 times would miss the hours that the
        // rounding adds.
        const FetchWindow window = FetchWindow::days(start, end, QTimeZone::systemTimeZone());
        return {window.start.toSecsSinceEpoch(), window.end.toSecsSinceEpoch()};
    }

    // The order of these members matters. The zone is set before anything can ask for the
    // system's, the rig exists before the model that is built from its state, and the tester comes
    // last because it watches the model's account list and must go first.
    LocalZone berlin{"Europe/Berlin"};
    TestAppContext rig;
    FetchOptionsModel model{{state(), rig.context().manualSyncRun(), rig.clock.clock()}};
    // Checks the list's signals and indexes on every change during a test and reports a breach as
    // a test failure.
    QAbstractItemModelTester tester{model.accounts()};
};

} // namespace

// Qt Test runs each private slot as a test, apart from those ending in _data, which supply the
// rows for the slot of the same name.
class TestFetchOptionsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showingStoresTheRecord();
    void progressTexts_data();
    void progressTexts();
    void continueImportFetchesEachAccountsNextChunk_data();
    void continueImportFetchesEachAccountsNextChunk();
    void continueImportWithNothingToFetch_data();
    void continueImportWithNothingToFetch();
    void refreshRecentStampsTheRecord();
    void importActionsWaitForARunningSync_data();
    void importActionsWaitForARunningSync();
    void choicesStoreAsTheyChange();
    void aRangeSetByHandStaysUntilTheUserChangesIt();
    void whatRunsBeforeTheSettingsAreReadKeepsThem_data();
    void whatRunsBeforeTheSettingsAreReadKeepsThem();
    void aHeldImportSaysWhy();
};

// An account without a record: the options show a week to import, and the
// first look stores the record they show.
void TestFetchOptionsModel::showingStoresTheRecord()
{
    Options options({u"A"_s});
    QVERIFY(options.preferences().importProgress().isEmpty());
    // The count comes from the default week, 10 June back to 3 June, and reading it must not store
    // anything: the record is first written by shown().
    QCOMPARE(options.model.remainingDaysText(), u"7 days remaining"_s);

    options.model.shown();
    // value() gives a default record when none is stored, so a missing one shows up in the date
    // check below.
    const ImportProgress stored = options.preferences().importProgress().value(sampleAccountId(u"A"_s));
    QCOMPARE(stored.importFromDate, june(3));
    QVERIFY(stored.smartImportEnabled);
    QCOMPARE(options.model.importMode(), FetchOptionsModel::Mode::Smart);
    QCOMPARE(options.model.smartImportFromDate(), june(3));
    QCOMPARE(options.model.percentText(), u"0%"_s);
    QCOMPARE(options.model.importedRangeText(), u"Not started"_s);
    QVERIFY(options.model.lastRefreshedText().isEmpty());

    // A date chosen is stored at once, with the clock time the picker keeps.
    options.model.setSmartImportFromDate(may(1));
    QCOMPARE(options.preferences().importProgress().value(sampleAccountId(u"A"_s)).importFromDate, may(1));
}

void TestFetchOptionsModel::progressTexts_data()
{
    // aFrom is the date A wants history from and aOldest the date it has reached. B's wanted date
    // is the same in all rows, so only its reached date is a column.
    QTest::addColumn<QDateTime>("aFrom");
    QTest::addColumn<QDateTime>("aOldest");
    QTest::addColumn<QDateTime>("bOldest");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("completed");
    QTest::addColumn<bool>("canContinue");

    // B wants the week before 10 June; back to 3 June it is complete.
    QTest::addRow("a day left, both running")
        << june(2) << june(3) << june(4) << u"1 day remaining"_s << u"87%"_s
        << QStringList{u"1 day remaining"_s, u"1 day remaining"_s} << u"0/2 complete"_s << true;
    // The large text and the percentage speak for A, which is done, while B at 5 June still has
    // two days to go. The import can therefore continue although the options read "Complete!".
    QTest::addRow("complete and running")
        << june(3) << june(3) << june(5) << u"Complete!"_s << u"100%"_s
        << QStringList{u"Complete"_s, u"2 days remaining"_s} << u"1/2 complete"_s << true;
    // Less than a day short of the wanted date: nothing to fetch, not complete.
    QTest::addRow("a few hours short") << june(3) << june(3, 20) << june(3) << u"Complete!"_s << u"85%"_s
                                       << QStringList{u"0 days remaining"_s, u"Complete"_s} << u"1/2 complete"_s
                                       << true;
    // A has gone a day further back than it wanted, 22 days of 21, and the percentage stops at
    // 100.
    QTest::addRow("both complete") << may(20) << may(19) << june(3) << u"Complete!"_s << u"100%"_s
                                   << QStringList{u"Complete"_s, u"Complete"_s} << u"2/2 complete"_s << false;
}

void TestFetchOptionsModel::progressTexts()
{
    QFETCH(QDateTime, aFrom);
    QFETCH(QDateTime, aOldest);
    QFETCH(QDateTime, bOldest);
    QFETCH(QStringList, rows);
    Options options;
    options.record(u"A"_s, aFrom, aOldest);
    options.record(u"B"_s, june(3), bOldest);

    QTEST(options.model.remainingDaysText(), "remaining");
    // Whole days imported over whole days wanted, with the fraction cut off. From 10 June back to
    // 3 June with 2 June wanted is 7 of 8 days, 87%. Back to 3 June at 20:00 is 6 full days of 7,
    // so 85%.
    QTEST(options.model.percentText(), "percent");
    QTEST(options.model.completedText(), "completed");
    QTEST(options.model.canContinueImport(), "canContinue");
    // With accounts present the two are opposites. An account a few hours short has 0 days
    // remaining but still counts as incomplete, so the import can continue.
    QCOMPARE(options.model.allAccountsComplete(), !options.model.canContinueImport());
    AccountImportListModel& accounts = *options.model.accounts();
    QStringList shown;
    // The rows are read in the order of the accounts, A and then B, which is how the expected
    // texts are listed.
    for (int row = 0; row < accounts.rowCount(); ++row)
        shown.append(accounts.data(accounts.index(row), AccountImportListModel::RemainingTextRole).toString());
    QCOMPARE(shown, rows);
    QVERIFY(options.model.showsAllAccounts());
}

void TestFetchOptionsModel::continueImportFetchesEachAccountsNextChunk_data()
{
    // An empty `selected` leaves no account chosen, and the import then covers all of them.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QDateTime>("bOldest");
    QTest::addColumn<bool>("fetchesA");
    QTest::addColumn<bool>("fetchesB");

    QTest::addRow("every account its own week") << QString() << may(20) << true << true;
    QTest::addRow("the selected account only") << u"B"_s << may(20) << false << true;
    // B has reached 1 May, the date it wants, so it has no next chunk and must get no request.
    QTest::addRow("a complete account skipped") << QString() << may(1) << true << false;
}

// A wants history from 1 May and has it back to 3 June, B back to 20 May:
// each fetches the week before its own oldest date, and a record moves only
// with its own fetch.
void TestFetchOptionsModel::continueImportFetchesEachAccountsNextChunk()
{
    QFETCH(QString, selected);
    QFETCH(QDateTime, bOldest);
    QFETCH(bool, fetchesA);
    QFETCH(bool, fetchesB);
    Options options;
    options.record(u"A"_s, may(1), june(3));
    options.record(u"B"_s, may(1), bOldest);
    AccountsState& accounts = *options.state().accounts();
    if (!selected.isEmpty())
        accounts.setCurrentAccount(accounts.accounts().at(accounts.indexOf(sampleAccountId(selected))));
    // closeRequested comes during the call itself, so a spy made after it would miss the signal.
    QSignalSpy closed(&options.model, &FetchOptionsModel::closeRequested);
    QSignalSpy finished(&options.rig.context().manualSyncRun(), &ManualSyncRun::finished);

    options.model.continueImport();
    QCOMPARE(closed.size(), 1);
    // The toolbar's window is the chunk of the account the options show.
    QCOMPARE(options.model.startDate(), fetchesA && selected.isEmpty() ? may(27) : may(13));
    // The run goes on after continueImport returns. Requests and records are final only once it
    // has finished.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);

    using Windows = QList<std::pair<qint64, qint64>>;
    // A chunk is seven days ending at the account's oldest date: 3 June gives 27 May to 3 June for
    // A, 20 May gives 13 to 20 May for B. An account left out must show no window at all.
    QCOMPARE(options.graphWindows(), fetchesA ? Windows{Options::fetched(may(27), june(3))} : Windows());
    QCOMPARE(options.gmailWindows(), fetchesB ? Windows{Options::fetched(may(13), may(20))} : Windows());
    const QHash<QUuid, ImportProgress> records = options.preferences().importProgress();
    // A fetched chunk moves the oldest date to the chunk's start, A from 3 June to 27 May. Without
    // a fetch the date stays where it was.
    QCOMPARE(records.value(sampleAccountId(u"A"_s)).oldestImportedDate, fetchesA ? may(27) : june(3));
    QCOMPARE(records.value(sampleAccountId(u"B"_s)).oldestImportedDate, fetchesB ? may(13) : bOldest);
}

void TestFetchOptionsModel::continueImportWithNothingToFetch_data()
{
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QString>("logged");
    // Here each record wants 3 June and has reached it. The next row has no accounts and so no
    // records, and the log must give the other reason.
    QTest::addRow("every account complete")
        << QStringList{u"A"_s, u"B"_s} << u"Continue Import: Import already complete"_s;
    QTest::addRow("no account") << QStringList() << u"Continue Import: No account available"_s;
}

void TestFetchOptionsModel::continueImportWithNothingToFetch()
{
    QFETCH(QStringList, accounts);
    QFETCH(QString, logged);
    Options options(accounts);
    for (const QString& letter : accounts)
        options.record(letter, june(3), june(3));
    // Capturing has to begin before the action, since the message is written during the call.
    LogCapture log;
    QSignalSpy closed(&options.model, &FetchOptionsModel::closeRequested);

    options.model.continueImport();
    QVERIFY(log.messages().contains(logged));
    QVERIFY(closed.isEmpty());
    QVERIFY(!options.rig.context().manualSyncRun().isRunning());
    // Without accounts the model still reports that the import can continue, so continueImport has
    // to deal with that case itself. With complete accounts it reports false.
    QCOMPARE(options.model.canContinueImport(), accounts.isEmpty());
}

void TestFetchOptionsModel::refreshRecentStampsTheRecord()
{
    Options options;
    options.record(u"A"_s, may(1), june(3));
    // Refreshing does not depend on the smart import, so it is tried in manual mode.
    options.model.setImportMode(FetchOptionsModel::Mode::Manual);
    QSignalSpy closed(&options.model, &FetchOptionsModel::closeRequested);
    QSignalSpy finished(&options.rig.context().manualSyncRun(), &ManualSyncRun::finished);

    options.model.refreshRecent();
    QCOMPARE(closed.size(), 1);
    // The window is the last seven days up to the clock's now, 3 to 10 June, whatever older
    // history the record still wants.
    QCOMPARE(options.model.startDate(), june(3));
    QCOMPARE(options.model.endDate(), june(10));
    // The stamp is checked before the run is waited for: it is set when the refresh starts, not
    // when the mail has arrived.
    QCOMPARE(options.preferences().importProgress().value(sampleAccountId(u"A"_s)).lastRefreshed, june(10));
    QVERIFY(!options.model.lastRefreshedText().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // Both accounts fetch the last week.
    QCOMPARE(options.graphWindows().size(), 1);
    QCOMPARE(options.gmailWindows().size(), 1);
}

void TestFetchOptionsModel::importActionsWaitForARunningSync_data()
{
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("restoring");
    QTest::addRow("Refresh Recent during a sync") << true << false;
    QTest::addRow("Continue Import during a sync") << false << false;
    QTest::addRow("Refresh Recent during a restore") << true << true;
    QTest::addRow("Continue Import during a restore") << false << true;
}

// A run in progress would refuse a new one, and a restore holds them all:
// the actions say so, start nothing, close nothing and stamp nothing.
void TestFetchOptionsModel::importActionsWaitForARunningSync()
{
    QFETCH(bool, refresh);
    QFETCH(bool, restoring);
    Options options;
    options.record(u"A"_s, may(1), june(3));
    // Kept whole, so that the comparison after the refused action covers the stamp as well as the
    // oldest date.
    const ImportProgress before = options.preferences().getImportProgress(sampleAccountId(u"A"_s));
    ManualSyncRun& run = options.rig.context().manualSyncRun();
    QSignalSpy changed(&options.model, &FetchOptionsModel::changed);
    // This run is started directly and not through the model, which must notice it by itself and
    // signal a change.
    QVERIFY(run.start());
    // The hold comes on top of the running sync, and its text then takes precedence over the one
    // for the sync.
    if (restoring)
        run.setHeld(true);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(options.model.importBlockedText(),
             (restoring ? FetchOptionsModel::restoringText : FetchOptionsModel::syncRunningText).toString());
    // Read after the run has started, so the later comparison sees only what the refused action
    // might change.
    const QDateTime start = options.model.startDate();
    QSignalSpy closed(&options.model, &FetchOptionsModel::closeRequested);
    QSignalSpy finished(&run, &ManualSyncRun::finished);

    if (refresh)
        options.model.refreshRecent();
    else
        options.model.continueImport();
    QVERIFY(closed.isEmpty());
    QCOMPARE(options.model.startDate(), start);
    QCOMPARE(options.preferences().getImportProgress(sampleAccountId(u"A"_s)), before);

    // The first run still comes to its end, held or not, and exactly one end shows that the action
    // started no second run.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // The end of the sync clears the text only when nothing else blocks. During a restore it stays
    // until the hold is lifted just below.
    QCOMPARE(options.model.importBlockedText().isEmpty(), !restoring);
    run.setHeld(false);
    QVERIFY(options.model.importBlockedText().isEmpty());
}

void TestFetchOptionsModel::choicesStoreAsTheyChange()
{
    Options options({u"A"_s});
    // Stores the default record, with the smart import on, so the change to manual has something
    // to switch off.
    options.model.shown();
    options.model.setImportMode(FetchOptionsModel::Mode::Manual);
    QVERIFY(!options.preferences().importProgress().value(sampleAccountId(u"A"_s)).smartImportEnabled);
    QVERIFY(!options.model.showsAllAccounts());

    options.model.setAutoContinue(false);
    // Read from the file through a new store, which shows that the choice was written without a
    // separate save.
    const SettingsStore saved(options.rig.context().settings().filePath());
    QCOMPARE(saved.boolValue(u"autoProgressiveImportEnabled"_s), std::optional(false));

    // The cap lasts until the program quits: it is never stored.
    options.model.setMaxEmailsToFetch(2500);
    QCOMPARE(options.state().selection()->maxEmailsToFetch(), 2500);
    QVERIFY(!SettingsStore(options.rig.context().settings().filePath()).contains(u"maxEmailsToFetch"_s));

    // Opened again, the options follow the stored record.
    FetchOptionsModel again({options.state(), options.rig.context().manualSyncRun(), options.rig.clock.clock()});
    // The second model shares the state but took no part in the choice, so its manual mode can
    // only come from the stored record.
    again.shown();
    QCOMPARE(again.importMode(), FetchOptionsModel::Mode::Manual);
}

// A range set by hand is what every sync fetches, for every account whatever
// its import mode, and what the options and the Sync button's tooltip still
// show afterwards; an import action hands the window back to the program.
void TestFetchOptionsModel::aRangeSetByHandStaysUntilTheUserChangesIt()
{
    Options options;
    AppContext& context = options.rig.context();
    // The toolbar's side of the same state. It shares no object with the options' model beyond the
    // context and the clock, so their agreement rests on the selection.
    EmailsTabStatus status(options.state(), context.emailProcessor(), context.manualSyncRun(), context.networkMonitor(),
                           options.rig.clock.clock(), QTimeZone::systemTimeZone());
    options.model.shown();
    // Only A's import is manual; B's stays smart.
    options.model.setImportMode(FetchOptionsModel::Mode::Manual);
    options.model.setStartDate(june(2));
    options.model.setEndDate(june(4));
    // Taken before any sync and compared again at the end, so a sync that put back the program's
    // own window would show.
    const QString tooltip = status.syncButtonTooltip();
    QVERIFY2(tooltip.startsWith(u"Sync 2 accounts • "_s), qPrintable(tooltip));
    ManualSyncRun& run = context.manualSyncRun();
    QSignalSpy finished(&run, &ManualSyncRun::finished);

    // One sync is not enough: the second shows that the first left the range in place. The spy
    // keeps counting, so the ends expected are 1 and then 2.
    for (int sync = 0; sync < 2; ++sync) {
        QVERIFY(run.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), sync + 1, 10000);
    }

    using Windows = QList<std::pair<qint64, qint64>>;
    // Each provider is asked for 2 to 4 June in both syncs, B too, although its own import is
    // smart.
    const Windows twice{Options::fetched(june(2), june(4)), Options::fetched(june(2), june(4))};
    QCOMPARE(options.graphWindows(), twice);
    QCOMPARE(options.gmailWindows(), twice);
    QCOMPARE(options.model.startDate(), june(2));
    QCOMPARE(options.model.endDate(), june(4));
    QCOMPARE(status.syncButtonTooltip(), tooltip);

    options.model.refreshRecent();
    // The flag is dropped during the call, before the run it starts has ended.
    QVERIFY(!options.state().selection()->isWindowSetByHand());
    // Waits for the third run so that it does not go on while the test's objects are being
    // destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
}

// What the user does in the window before the settings are read: opening the options would store a
// record, and the switch saves a preference.
enum class EarlyAction { showOptions, switchAutoContinue };

void TestFetchOptionsModel::whatRunsBeforeTheSettingsAreReadKeepsThem_data()
{
    QTest::addColumn<EarlyAction>("action");
    QTest::addRow("the options shown") << EarlyAction::showOptions;
    QTest::addRow("a switch of the options saved") << EarlyAction::switchAutoContinue;
}

// The window is up with the accounts before start-up reads the settings, as
// after the restart that ends a restore: what the user does in it meanwhile
// neither shows nor stores the defaults in place of the stored choices.
void TestFetchOptionsModel::whatRunsBeforeTheSettingsAreReadKeepsThem()
{
    QFETCH(EarlyAction, action);
    // The Options fixture would set accounts and categories directly in the state. Here they have
    // to come from the settings file, so the test builds its own rig.
    const LocalZone berlin("Europe/Berlin");
    TestAppContext rig;
    rig.clock.set(june(10));
    AppContext& context = rig.context();
    AppState& state = context.appState();
    SettingsStore& settings = context.settings();
    const EmailAccount account = sampleAccounts({u"A"_s}).constFirst();
    settings.setData(u"accounts"_s, QJsonDocument(QJsonArray{account.toSettingsJson()}).toJson(QJsonDocument::Compact));
    // Manual mode and 1 May both differ from the defaults, smart and 3 June, so defaults shown or
    // stored in their place are noticed.
    ImportProgress manual = ImportProgress::fresh(account.id, june(10), QTimeZone::systemTimeZone(), may(1));
    manual.smartImportEnabled = false;
    StoredJson::write(settings, u"importProgress"_s, QJsonObject{{json::uuidText(account.id), manual.toJson()}});
    const QList<EmailCategory> categories = sampleCategories({u"Travel"_s});
    StoredJson::write(settings, u"categories"_s, StoredJson::encode(categories));

    // The model exists before loadSettings is called, so it starts out without the stored choices
    // and has to take them over later.
    FetchOptionsModel model({state, context.manualSyncRun(), rig.clock.clock()});
    bool acted = false;
    // The moment the list of the restored accounts is up.
    QObject::connect(state.mail(), &MailState::isLoadingFromDatabaseChanged, &model, [&] {
        // The signal comes whenever the loading state changes. The action waits for the change
        // that ends the loading with accounts in the list, and runs only once.
        if (acted || state.mail()->isLoadingFromDatabase() || state.accounts()->accounts().isEmpty())
            return;
        acted = true;
        if (action == EarlyAction::showOptions)
            model.shown();
        else
            model.setAutoContinue(false);
    });
    waitForTask(context.startupSequence().loadSettings());
    // Without this check the test would also pass if the moment never came and nothing had been
    // done early.
    QVERIFY(acted);

    QCOMPARE(model.importMode(), FetchOptionsModel::Mode::Manual);
    QCOMPARE(model.smartImportFromDate(), may(1));
    QCOMPARE(state.preferences()->categories(), categories);
    // What is saved from now on is what was read.
    state.saveSettings();
    const SettingsStore saved(settings.filePath());
    // A key that is not stored becomes an empty object here, and the comparison with `manual` then
    // fails.
    const QJsonObject stored = StoredJson::read(saved, u"importProgress"_s).value_or(QJsonValue()).toObject();
    QCOMPARE(ImportProgress::fromJson(stored.value(json::uuidText(account.id)).toObject()), manual);
    QCOMPARE(StoredJson::read(saved, u"categories"_s), std::optional<QJsonValue>(StoredJson::encode(categories)));
}

// While background passes leave every account out, the import's progress
// in the toolbar and in the options says that it waits and why, instead of
// a count that does not move.
void TestFetchOptionsModel::aHeldImportSaysWhy()
{
    Options options({u"B"_s});
    // One of seven wanted days is in, 10 back to 9 June, which gives 14% (1 / 7 is 0.142) and 6
    // days remaining.
    options.record(u"B"_s, june(3), june(9));
    AppContext& context = options.rig.context();
    const EmailsTabStatus status(options.state(), context.emailProcessor(), context.manualSyncRun(),
                                 context.networkMonitor(), options.rig.clock.clock(), QTimeZone::systemTimeZone());
    const QString help = u"Import progress: 6 days remaining"_s;
    QCOMPARE(status.importText(), u"14%"_s);
    QCOMPARE(status.importHelp(), help);
    QCOMPARE(options.model.remainingDaysText(), u"6 days remaining"_s);
    // Both spies start after the first texts were read, so what they count comes from the hold.
    QSignalSpy toolbar(&status, &EmailsTabStatus::changed);
    QSignalSpy sheet(&options.model, &FetchOptionsModel::changed);

    ProcessingState& processing = *options.state().processing();
    // The hold is set in the shared processing state, and neither model is told directly. Each has
    // to signal a change, or its text would stay on screen as it was.
    processing.setImportHeldBy(SkipReason::cpuHigh);
    QVERIFY(!toolbar.isEmpty());
    QVERIFY(!sheet.isEmpty());
    QCOMPARE(status.importText(), u"Paused"_s);
    // The tooltip puts the reason on a line above the count, while the options append it after a
    // dash. The count stays in both; only the toolbar's percentage gives way to "Paused".
    QCOMPARE(status.importHelp(), u"Import paused: high CPU usage\n"_s + help);
    QCOMPARE(options.model.remainingDaysText(), u"6 days remaining \u2014 Import paused: high CPU usage"_s);

    // An empty reason lifts the hold, and the texts must return exactly to those before it, since
    // the record has not moved.
    processing.setImportHeldBy(std::nullopt);
    QCOMPARE(status.importText(), u"14%"_s);
    QCOMPARE(status.importHelp(), help);
    QCOMPARE(options.model.remainingDaysText(), u"6 days remaining"_s);
}

QM_TEST_MAIN(TestFetchOptionsModel)

} // namespace tst_fetchoptionsmodel

#include "tst_fetchoptionsmodel.moc"
