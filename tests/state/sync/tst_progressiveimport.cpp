/*
 * Drives the automatic import of older mail against a fake Graph server and checks how far the
 * progress record moves. Each test builds its own ImportRig, prepares mail or progress records,
 * runs import passes one at a time and compares the stored progress, the database rows and, in
 * places, the log. The central rule is that progress advances over days whose mail is stored, or
 * whose surplus is given up because one day alone exceeds the limit of 500. When the limit cuts a
 * chunk short, the recorded date is the last second of a day, because the fetch works in whole
 * days.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "state/BackgroundRig.h"

#include "platform/PendingWork.h"
#include "services/mail/RateLimitRetry.h"
#include "services/store/PendingWriteBackStore.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QJsonArray>

namespace tst_progressiveimport {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

QDateTime at(int day, int hour = 0)
{
    // June has 30 days, so a larger day gives an invalid date. UTC keeps the expected times
    // independent of the machine's time zone.
    return {QDate(2025, 6, day), QTime(hour, 0), QTimeZone::utc()};
}

// The last second of 2025-06-<day>: a record done from there makes the next
// chunk end on that day, and the provider fetch takes it whole.
QDateTime lastSecondOf(int day)
{
    // For day 11 this is midnight of the 12th minus one second: 2025-06-11 23:59:59.
    return at(day + 1).addSecs(-1);
}

// `count` messages on 2025-06-<day>, from 01:00 on, 10 s apart.
void addDay(BackgroundRig& rig, int day, int count)
{
    // The largest count used, 600, ends at 02:39:50, so the messages stay inside their day. The id
    // holds day and index, so calling this twice for the same day would repeat ids.
    for (int index = 0; index < count; ++index) {
        const QDateTime received = at(day, 1).addSecs(10 * index);
        rig.provider.graph.addInboxMessage(
            u"me"_s, FakeGraphServer::message(u"d%1-%2"_s.arg(day).arg(index), received.toString(Qt::ISODate)));
    }
}

// Adds one active account to the background rig, and short ways to run a pass and read back what
// it left behind.
struct ImportRig : BackgroundRig
{
    ImportRig()
    {
        state().accounts()->setAccounts({account});
        db().setActiveAccountIds({account.id});
    }

    // Returns a copy, so a value kept from before a pass doesn't change with it. Without a record
    // for the account the result is empty, and callers that use -> on it rely on a record being
    // there.
    [[nodiscard]] std::optional<ImportProgress> storedProgress() const
    {
        const auto& records = program.appState->preferences()->importProgress();
        const auto found = records.constFind(account.id);
        return found == records.cend() ? std::nullopt : std::optional(*found);
    }
    void step() { waitForTask(import->performAutoProgressiveImport()); }
    // The range from the 1st to the 30th spans the days the tests fill, 9 to 15, so this counts
    // the account's mail whichever chunk brought it.
    [[nodiscard]] qint64 storedRows() { return db().fetchEmails(account.id, at(1), at(30)).size(); }

    // Initialised after the base class and before the constructor body, so provider already exists
    // here and the body can use the account.
    EmailAccount account = provider.office365Account();
};

} // namespace

class TestProgressiveImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds tests through the private slots. A slot ending in _data fills the table for
    // the slot of the same name, which then runs once per row.
    void chunkIsRecordedAsFarAsItReached_data();
    void chunkIsRecordedAsFarAsItReached();
    void dayBeyondTheLimitEnds();
    void nothingIsRecordedWithoutTheMail_data();
    void nothingIsRecordedWithoutTheMail();
    void subDayRemainderIsImported();
    void accountsAndAggregate();
    void storedCategoriesAgreeWithTheChunk();
};

void TestProgressiveImport::chunkIsRecordedAsFarAsItReached_data()
{
    // Index 0 stands for the 9th and index 6 for the 15th.
    QTest::addColumn<QList<int>>("perDay");
    QTest::addColumn<QDateTime>("expectedOldest");
    QTest::addColumn<qint64>("expectedRows");
    QTest::addColumn<QString>("expectedLine");
    // Rows after the import has completed. This exceeds expectedRows where the limit left days for
    // later chunks, as with 500 and then 700.
    QTest::addColumn<qint64>("rowsWhenDone");
    const QString limitOnOneDay = u"Auto-progressive import: 500 emails reached the limit on one day for "
                                  u"ada@contoso.example; older mail of that day is left out"_s;
    // Days 9..15 of June; the default record reaches back to the 8th, noon.
    QTest::addRow("a quiet week") << QList<int>{0, 1, 0, 2, 0, 0, 3} << at(8, 12) << qint64(6)
                                  << u"Auto-progressive import: saved 6 emails for ada@contoso.example"_s << qint64(6);
    // An empty chunk must still move the record, here to the same date as in the quiet week;
    // otherwise the next pass would ask for the same empty range again.
    QTest::addRow("empty week") << QList<int>{0, 0, 0, 0, 0, 0, 0} << at(8, 12) << qint64(0)
                                << u"Auto-progressive import: no emails in range, advancing progress for "
                                   u"ada@contoso.example"_s
                                << qint64(0);
    // The newest 500 reach back into the 11th: from the 12th on it is done,
    // and the next chunk takes the 11th again.
    QTest::addRow("700 in a week") << QList<int>{100, 100, 100, 100, 100, 100, 100} << lastSecondOf(11) << qint64(500)
                                   << u"Auto-progressive import: saved 500 emails for ada@contoso.example"_s
                                   << qint64(700);
    // The newest 500 end inside the 14th. The provider fetches whole days,
    // so a chunk ending on the 15th would take the 15th's 200 again and
    // reach no further than the 14th.
    QTest::addRow("300, then 400 and 200 on the last two days")
        << QList<int>{0, 0, 0, 300, 0, 400, 200} << lastSecondOf(14) << qint64(500)
        << u"Auto-progressive import: saved 500 emails for ada@contoso.example"_s << qint64(900);
    // All 500 on the last day: only that day is done; the days before it
    // were never fetched and are the next chunk.
    QTest::addRow("600 on the last day") << QList<int>{0, 0, 0, 0, 0, 0, 600} << lastSecondOf(14) << qint64(500)
                                         << limitOnOneDay << qint64(500);
    // The first chunk stores 500 of the 15th's 600 and a later one the 100 of the 9th, which makes
    // 600. The other 100 of the 15th stay left out.
    QTest::addRow("100, then 600 on the last day")
        << QList<int>{100, 0, 0, 0, 0, 0, 600} << lastSecondOf(14) << qint64(500) << limitOnOneDay << qint64(600);
}

void TestProgressiveImport::chunkIsRecordedAsFarAsItReached()
{
    QFETCH(QList<int>, perDay);
    QFETCH(QDateTime, expectedOldest);
    QFETCH(qint64, expectedRows);
    QFETCH(QString, expectedLine);
    QFETCH(qint64, rowsWhenDone);
    ImportRig rig;
    for (int index = 0; index < perDay.size(); ++index)
        addDay(rig, 9 + index, perDay.at(index));
    // Connected before the pass so that no change is missed. The comparison below is with the
    // whole list, so a second status change during the pass would fail it.
    QStringList statuses;
    QObject::connect(rig.state().processing(), &ProcessingState::backgroundSyncStatusChanged, rig.state().processing(),
                     [&] { statuses.append(rig.state().processing()->backgroundSyncStatus()); });

    rig.step();

    QCOMPARE(statuses, QStringList{u"Importing history for Ada..."_s});
    QCOMPARE(rig.storedProgress()->oldestImportedDate, expectedOldest);
    // A single range that ends at now: the days just imported are recorded without a gap.
    QCOMPARE(rig.storedProgress()->importedRanges, (QList<ImportProgress::DateRange>{{expectedOldest, rig.now()}}));
    QCOMPARE(rig.storedRows(), expectedRows);
    QVERIFY(rig.log.contains(u"general"_s, expectedLine));
    // The imported mail must also show up in the mail state, not just in the database.
    QCOMPARE(rig.state().mail()->emails().size(), expectedRows);
    // The row with 300, 400 and 200 needs the most passes. Its second chunk takes the 14th's 400
    // and 100 of the 12th, its third the 12th's 300, which completes 900. The bound of 3 keeps an
    // import that makes no progress from looping forever.
    for (int step = 0; step < 3 && !rig.storedProgress()->isComplete(); ++step)
        rig.step();
    QVERIFY(rig.storedProgress()->isComplete());
    QCOMPARE(rig.storedRows(), rowsWhenDone);
}

// Follows one day that is larger than the limit through successive passes, to show that the import
// gets past it instead of fetching the same 500 mails for good.
void TestProgressiveImport::dayBeyondTheLimitEnds()
{
    ImportRig rig;
    addDay(rig, 12, 600);
    rig.step();
    // The newest 500 all lie on the 12th, but this chunk ended on the 15th. So only the days after
    // the 12th count as done, and the 12th gets a chunk of its own.
    QCOMPARE(rig.storedProgress()->oldestImportedDate, lastSecondOf(12));
    // The same 500 again, now on the chunk's last day: that day is done.
    rig.step();
    QCOMPARE(rig.storedProgress()->oldestImportedDate, lastSecondOf(11));
    rig.step();
    QVERIFY(rig.storedProgress()->isComplete());
    // With the record complete, a further pass must not ask the server for anything, so the
    // request count has to stay as it is.
    const qsizetype fetches = rig.provider.graph.inboxRequests().size();
    rig.step();
    QCOMPARE(rig.provider.graph.inboxRequests().size(), fetches);
    QCOMPARE(rig.storedRows(), 500);
}

void TestProgressiveImport::nothingIsRecordedWithoutTheMail_data()
{
    QTest::addColumn<QString>("failure");
    // Matched as the start of a log message, so the fetch error row can leave the reason after the
    // colon open.
    QTest::addColumn<QString>("expectedLine");
    QTest::addRow("offline") << u"offline"_s << u"Auto-progressive import deferred: no network"_s;
    QTest::addRow("fetch error") << u"fetch"_s << u"Auto-progressive import failed for ada@contoso.example: "_s;
    QTest::addRow("locked master key") << u"locked"_s
                                       << u"Auto-progressive import saved 0 of 3 emails for ada@contoso.example"_s;
    QTest::addRow("program ends") << u"ending"_s << u"Auto-progressive import stopped for ada@contoso.example"_s;
}

// Whatever stops the import, no progress may be recorded: a range marked as done isn't fetched
// again, and its mail would be missed.
void TestProgressiveImport::nothingIsRecordedWithoutTheMail()
{
    QFETCH(QString, failure);
    QFETCH(QString, expectedLine);
    ImportRig rig;
    addDay(rig, 14, 3);
    // The fetch failure is set for the first try and each of the retries, 1 + batchMaxRetries in
    // all. One fewer, and the last retry would succeed and the import with it.
    if (failure == u"offline")
        rig.network.reportDisconnected();
    else if (failure == u"fetch")
        rig.provider.graph.failRequest(FakeGraphServer::inboxPathPattern.toString(), 1,
                                       FakeGraphServer::error(503, u"ServiceUnavailable"_s, u"Try later"_s), "GET",
                                       1 + RateLimitRetry::batchMaxRetries);
    else if (failure == u"locked")
        rig.program.passwords.lock();

    // The program has to end while a request is under way. The held request wouldn't be answered,
    // so step(), which waits for the task, can't be used: the task is started first and awaited
    // after finishAll().
    if (failure == u"ending") {
        const QString inbox = u"/v1.0/me/mailFolders/inbox/messages"_s;
        rig.provider.graph.http().hold("GET", inbox);
        QCoro::Task<void> importing = rig.import->performAutoProgressiveImport();
        // Makes sure the request has reached the server before the work is ended; otherwise the
        // import might be stopped before it fetched anything.
        QTRY_COMPARE(rig.provider.graph.http().requests("GET", inbox).size(), 1);
        PendingWork::finishAll();
        waitForTask(std::move(importing));
    } else {
        rig.step();
    }

    QCOMPARE(rig.storedProgress(), std::nullopt);
    QCOMPARE(rig.log.messagesStartingWith(expectedLine).size(), 1);
    // Being offline, locked or ending is not a failed import, so just the fetch error may log this
    // line.
    QCOMPARE(rig.log.messagesStartingWith(u"Auto-progressive import failed"_s).size(), failure == u"fetch" ? 1 : 0);
    // The locked case is left out of the row check; its log line already states that 0 of 3 were
    // saved.
    if (failure != u"locked")
        QCOMPARE(rig.storedRows(), 0);
}

// Only 07:00 to 10:00 on the 15th is left to import, less than a day. The remainder must still be
// fetched, or the record would never complete. The two mails are from 01:00, before the wanted
// start, but are stored because the fetch takes the whole day; the recorded date stops at 07:00
// all the same.
void TestProgressiveImport::subDayRemainderIsImported()
{
    ImportRig rig;
    ImportProgress progress = ImportProgress::fresh(rig.account.id, rig.now(), QTimeZone::utc(), at(15, 7));
    progress.recordImport(at(15, 10), rig.now(), QTimeZone::utc());
    rig.state().preferences()->updateImportProgress(progress);
    addDay(rig, 15, 2);

    rig.step();

    QVERIFY(rig.storedProgress()->isComplete());
    QCOMPARE(rig.storedProgress()->oldestImportedDate, at(15, 7));
    QCOMPARE(rig.storedRows(), 2);
}

void TestProgressiveImport::accountsAndAggregate()
{
    ImportRig rig;
    const EmailAccount gmail = rig.provider.gmailAccount();
    EmailAccount manual = AccountsRig::account(u"M"_s);
    rig.state().accounts()->setAccounts({rig.account, gmail, manual});
    Preferences& preferences = *rig.state().preferences();
    // Writes a record that wants daysWanted days back from now and has daysDone of them. It starts
    // from a fresh record, so a second call for an account doesn't build on its earlier one.
    const auto record = [&](const EmailAccount& account, int daysWanted, int daysDone, bool smart) {
        ImportProgress progress =
            ImportProgress::fresh(account.id, rig.now(), QTimeZone::utc(), rig.now().addDays(-daysWanted));
        progress.recordImport(rig.now().addDays(-daysDone), rig.now(), QTimeZone::utc());
        progress.smartImportEnabled = smart;
        preferences.updateImportProgress(progress);
    };
    record(rig.account, 10, 4, true);
    record(gmail, 10, 1, true);
    record(manual, 10, 0, false);

    // The manual account has nothing imported yet but has smart import off, so it isn't in line
    // for the automatic import.
    QCOMPARE(rig.import->accountsNeedingProgressiveImport(), (QList<EmailAccount>{rig.account, gmail}));
    const auto aggregate = rig.import->aggregateImportProgress();
    // The aggregate shows the account that is least far along: 0 of 10 days against 1 and 4.
    // Unlike the list above, it also counts accounts with smart import off.
    QCOMPARE(aggregate->progress.accountId, manual.id);
    QCOMPARE(aggregate->incompleteCount, 3);
    QCOMPARE(aggregate->totalCount, 3);

    // With the manual account complete, gmail is the furthest behind, at 1 of 10 days.
    record(manual, 10, 10, false);
    QCOMPARE(rig.import->aggregateImportProgress()->progress.accountId, gmail.id);
    // The general switch empties the list of accounts to import, while the aggregate still reports
    // the two unfinished ones. A pass then sends no request.
    preferences.setAutoProgressiveImportEnabled(false);
    QVERIFY(rig.import->accountsNeedingProgressiveImport().isEmpty());
    QCOMPARE(rig.import->aggregateImportProgress()->incompleteCount, 2);
    rig.step();
    QVERIFY(rig.provider.graph.inboxRequests().isEmpty());
}

// A chunk that lists mail the store already holds settles their categories
// as every pass that lists a mailbox does, instead of taking whatever
// prefixed name the mailbox carries: the user's own category chosen
// elsewhere is taken, a name that is none of theirs has ours written back.
void TestProgressiveImport::storedCategoriesAgreeWithTheChunk()
{
    ImportRig rig;
    const QStringList onMailbox{u"Quillmarsh-News"_s, u"Quillmarsh-Renamed"_s};
    // Each message exists twice under the same id and time, on the server with a prefixed category
    // and in the database as Work, so the chunk meets mail that is already stored.
    for (int index = 0; index < onMailbox.size(); ++index) {
        const QString id = u"d9-%1"_s.arg(index);
        QJsonObject message = FakeGraphServer::message(id, at(9, 1 + index).toString(Qt::ISODate));
        message.insert(u"categories"_s, QJsonArray{onMailbox.at(index)});
        rig.provider.graph.addInboxMessage(u"me"_s, message);
        Email stored = rig.email(id, rig.account);
        stored.receivedDate = at(9, 1 + index);
        stored.category = u"Work"_s;
        rig.db().saveEmail(stored);
    }

    rig.step();

    QCOMPARE(rig.stored(u"d9-0"_s, rig.account.id)->category, u"News"_s);
    QCOMPARE(rig.stored(u"d9-1"_s, rig.account.id)->category, u"Work"_s);
    const QList<PendingWriteBackStore::Entry> pending = PendingWriteBackStore(rig.db()).pending(rig.account.id);
    // Only d9-1 waits to be written back. For d9-0 the mailbox's choice was taken over, so there
    // is nothing to send.
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.constFirst().key.id, u"d9-1"_s);
    QCOMPARE(pending.constFirst().category, u"Work"_s);
    QCOMPARE(rig.loaded(u"d9-0"_s, rig.account.id)->category, u"News"_s);
}

// The test class is defined in this source file, so moc's output is included after it; without
// that the class's meta object would be missing at link time.
QM_TEST_MAIN(TestProgressiveImport)

} // namespace tst_progressiveimport
#include "tst_progressiveimport.moc"
