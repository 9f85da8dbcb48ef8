/*
 * Checks the queries that follow emails in and out of the inbox: status reports, the reads that
 * choose emails for a status check, the listing and purging of archived mail, and the reading of a
 * thread. Each test saves emails whose ages are counted back from the fixture's fixed start and
 * then compares ids, so both the selection and its order are tested. Time comes from the fixture's
 * clock, which moves only when a test advances it. Where the service would not write a state
 * itself, such as a broken row, the test sets it with SQL.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "services/security/EncryptionError.h"
#include "services/store/DatabaseError.h"

namespace tst_emailqueries {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountA = QUuid::fromString(u"11111111-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"22222222-2222-4222-8222-222222222222"_s);

// Keeps the order of the query, so that comparing id lists also tests the sorting.
QStringList idsOf(const QList<Email>& emails)
{
    QStringList ids;
    for (const Email& email : emails)
        ids << email.id;
    return ids;
}

// A larger ageHours means an email received longer ago. An empty inInbox stands for "no record",
// which is a different state from false.
Email inboxEmail(const QString& id, const QUuid& account, std::optional<bool> inInbox, qint64 ageHours)
{
    Email email = test::StoreFixture::email(id, account, test::StoreFixture::start.addSecs(-3600 * ageHours));
    email.inInbox = inInbox;
    return email;
}

} // namespace

class TestEmailQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inboxReportsMoveArchivedAt_data();
    void inboxReportsMoveArchivedAt();
    void reportForAnotherAccountIsNotFound();
    void statusReadsPickTheAccountsInboxRows();
    void statusReadBoundsAreExact();
    void archiveListingAndPurgeAgreeOnOneCutoff();
    void threadReadSkipsBrokenRowsButNotBrokenBodies();
};

// Covers three earlier states and both reports. Only a move out of the inbox, or a first report
// that is already out, sets a new time.
void TestEmailQueries::inboxReportsMoveArchivedAt_data()
{
    QTest::addColumn<std::optional<bool>>("before");
    QTest::addColumn<bool>("report");
    // A word instead of a date, because the real times depend on the fixture that the test builds
    // later.
    QTest::addColumn<QString>("archivedAt"); // "none", "kept", "now"
    QTest::addColumn<QString>("logLine");

    // Qt Test requires the exact type of the column. A bare std::nullopt or true would not match
    // std::optional<bool>, hence this constant and the explicit std::optional() calls.
    const std::optional<bool> none;
    QTest::addRow("no record, in") << none << true << u"none"_s << QString();
    QTest::addRow("no record, out") << none << false << u"now"_s << u"Email m1 marked as archived"_s;
    QTest::addRow("in, in") << std::optional(true) << true << u"none"_s << QString();
    QTest::addRow("in, out") << std::optional(true) << false << u"now"_s << u"Email m1 marked as archived"_s;
    QTest::addRow("out, in") << std::optional(false) << true << u"none"_s << u"Email m1 returned to inbox"_s;
    QTest::addRow("out, out keeps the first time") << std::optional(false) << false << u"kept"_s << QString();
}

void TestEmailQueries::inboxReportsMoveArchivedAt()
{
    QFETCH(std::optional<bool>, before);
    QFETCH(bool, report);
    QFETCH(QString, archivedAt);
    QFETCH(QString, logLine);
    test::StoreFixture f;
    Email email = inboxEmail(u"m1"_s, accountA, before, 2);
    const QDateTime firstOut = test::StoreFixture::start.addDays(-1);
    // True only for the "out" rows: an empty optional does not equal false, so "no record" gets no
    // earlier time.
    if (before == false)
        email.archivedAt = firstOut;
    f.db().saveEmail(email);
    // Moves an hour past the save, so that the time of the report differs from both the save and
    // firstOut.
    f.clock().advance(3600);
    const test::LogCapture log;

    f.db().updateInboxStatus(u"m1"_s, accountA, report);

    const Email stored = test::waitForTask(f.db().fetchAllEmails()).constFirst();
    QCOMPARE(stored.inInbox, std::optional(report));
    const std::optional<QDateTime> expected = archivedAt == u"now"    ? std::optional(f.clock().now())
                                              : archivedAt == u"kept" ? std::optional(firstOut)
                                                                      : std::nullopt;
    QCOMPARE(stored.archivedAt, expected);
    // The sync time is renewed in every row of the table, even where the report changes nothing
    // else.
    QCOMPARE(f.scalar(u"SELECT lastSyncedAt FROM EmailEntity"_s).toLongLong(), f.clock().now().toMSecsSinceEpoch());
    const QStringList logged = log.messages().filter(u"Email m1 "_s);
    QCOMPARE(logged, logLine.isEmpty() ? QStringList() : QStringList{logLine});
}

void TestEmailQueries::reportForAnotherAccountIsNotFound()
{
    test::StoreFixture f;
    f.db().saveEmail(inboxEmail(u"m1"_s, accountA, true, 1));
    const auto error = test::captureError<DatabaseError>([&] { f.db().updateInboxStatus(u"m1"_s, accountB, false); });
    QVERIFY(error);
    QCOMPARE(error->message(), u"Email not found: m1"_s);
    // The id exists, but for the other account. The report must fail and leave that row in the
    // inbox without an archive time.
    QCOMPARE(f.rowCount(u"inInbox = 1 AND archivedAt IS NULL"_s), 1);
}

void TestEmailQueries::statusReadsPickTheAccountsInboxRows()
{
    test::StoreFixture f;
    f.db().setActiveAccountIds({accountA, accountB});
    // Saved one after another, so the sync times order them n, t, x.
    for (const Email& email : {inboxEmail(u"n"_s, accountA, std::nullopt, 30), inboxEmail(u"t"_s, accountA, true, 10),
                               inboxEmail(u"x"_s, accountA, true, 20), inboxEmail(u"out"_s, accountA, false, 5),
                               inboxEmail(u"n"_s, accountB, std::nullopt, 1)}) {
        f.db().saveEmail(email);
        f.clock().advance(1);
    }

    // The email synced longest ago comes first, and "no record" counts as possibly in the inbox.
    // "out" and the other account's "n" are left out.
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchEmailsNeedingStatusVerification(accountA, 10))),
             (QStringList{u"n"_s, u"t"_s, u"x"_s}));
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchEmailsNeedingStatusVerification(accountA, 2))),
             (QStringList{u"n"_s, u"t"_s}));
    // A limit of 0 means no rows, not an unlimited read.
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchEmailsNeedingStatusVerification(accountA, 0))), QStringList());
    // Newest received first: the ages are 10, 20 and 30 hours for t, x and n. The window read
    // below returns the same three emails oldest first.
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchRecentEmailsForStatusCheck(accountA, 10, 7))),
             (QStringList{u"t"_s, u"x"_s, u"n"_s}));
    const QDateTime windowStart = test::StoreFixture::start.addDays(-2);
    QCOMPARE(idsOf(test::waitForTask(
                 f.db().fetchEmailsInWindowForStatusCheck(accountA, windowStart, test::StoreFixture::start, 10))),
             (QStringList{u"n"_s, u"x"_s, u"t"_s}));
    // "out" has left the inbox but was saved without an archive time, so even a cutoff a year
    // ahead does not list it.
    QVERIFY(test::waitForTask(f.db().fetchArchivedEmails(test::StoreFixture::start.addYears(1))).isEmpty());
}

void TestEmailQueries::statusReadBoundsAreExact()
{
    test::StoreFixture f;
    const QDateTime now = f.clock().now();
    const QDateTime from = now.addDays(-3);
    const QDateTime to = now.addDays(-1);
    f.db().saveBatch({test::StoreFixture::email(u"atFrom"_s, accountA, from),
                      test::StoreFixture::email(u"atTo"_s, accountA, to),
                      test::StoreFixture::email(u"beforeNow"_s, accountA, now.addMSecs(-1)),
                      test::StoreFixture::email(u"atNow"_s, accountA, now)});

    // The window includes its start and excludes its end, so windows laid end to end neither miss
    // an email nor return it twice.
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchEmailsInWindowForStatusCheck(accountA, from, to, 10))),
             QStringList{u"atFrom"_s});
    // With 0 days the range begins exactly at the present moment: "atNow" is included, while
    // "beforeNow", one millisecond earlier, is not.
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchRecentEmailsForStatusCheck(accountA, 10, 0))),
             QStringList{u"atNow"_s});
}

void TestEmailQueries::archiveListingAndPurgeAgreeOnOneCutoff()
{
    test::StoreFixture f;
    f.db().setActiveAccountIds({accountA, accountB});
    const QDateTime cutoff = DatabaseService::archivedMailCutoff(f.clock().now());
    QCOMPARE(cutoff, f.clock().now().addDays(-30));
    auto archived = [&](const QString& id, const QUuid& account, const QDateTime& at) {
        // Received 60 days before the start, which is earlier than the oldest archive time used
        // here, 30 + 9 = 39 days back.
        Email email = inboxEmail(id, account, false, 24 * 60);
        email.archivedAt = at;
        return email;
    };
    f.db().saveBatch({archived(u"dueA"_s, accountA, cutoff.addMSecs(-1)),
                      archived(u"dueB"_s, accountB, cutoff.addDays(-9)), archived(u"atCutoff"_s, accountA, cutoff),
                      archived(u"recent"_s, accountA, cutoff.addDays(1)),
                      archived(u"noTime"_s, accountA, cutoff.addDays(-9)),
                      inboxEmail(u"unknown"_s, accountA, std::nullopt, 24 * 90)});
    // Makes a row that is out of the inbox with no record of when it left. Neither the listing nor
    // the purge may touch it, as its age in the archive is unknown.
    f.exec(u"UPDATE EmailEntity SET archivedAt = NULL WHERE id = 'noTime'"_s);

    QStringList listed = idsOf(test::waitForTask(f.db().fetchArchivedEmails(cutoff)));
    listed.sort();
    // The comparison is strict: one millisecond before the cutoff is due, exactly at the cutoff is
    // not. Rows of both accounts are included.
    QCOMPARE(listed, (QStringList{u"dueA"_s, u"dueB"_s}));
    QCOMPARE(f.db().purgeArchivedEmails(cutoff), 2);
    QCOMPARE(f.rowCount(u"id IN ('dueA', 'dueB')"_s), 0);
    // Six rows were saved and two purged. What remains is "atCutoff", "recent", "noTime" and
    // "unknown".
    QCOMPARE(f.rowCount(), 4);

    const test::LogCapture log;
    // A second purge finds nothing, returns 0 and writes no log line.
    QCOMPARE(f.db().purgeArchivedEmails(cutoff), 0);
    QVERIFY(log.messages().filter(u"Purged"_s).isEmpty());
}

void TestEmailQueries::threadReadSkipsBrokenRowsButNotBrokenBodies()
{
    test::StoreFixture f;
    f.db().setActiveAccountIds({accountA, accountB});
    QList<Email> thread;
    for (int i = 0; i < 4; ++i) {
        // Ages run from 10 down to 7 hours, so t0 is the oldest and the thread is expected in the
        // order of its numbers.
        Email email = inboxEmail(u"t%1"_s.arg(i), accountA, true, 10 - i);
        email.conversationId = u"conv"_s;
        thread << email;
    }
    // A copy of t0 with the same id and conversation under the other account. If the read ignored
    // the account, t0 would appear twice.
    Email elsewhere = thread.constFirst();
    elsewhere.providerAccountId = accountB;
    f.db().saveBatch(thread + QList<Email>{elsewhere});
    // Valid JSON, but with an element that is not a string. The row cannot be turned into an
    // email, and the thread is returned without it.
    f.exec(u"UPDATE EmailEntity SET toAddresses = '[false]' WHERE id = 't1'"_s);

    QCOMPARE(idsOf(test::waitForTask(f.db().fetchConversationEmails(u"conv"_s, accountA))),
             (QStringList{u"t0"_s, u"t2"_s, u"t3"_s}));

    // A single byte cannot be a sealed body. Here the whole read fails, so the thread is not shown
    // as if it were complete.
    f.exec(u"UPDATE EmailEntity SET encryptedBody = x'ff' WHERE id = 't2'"_s);
    QVERIFY_THROWS_EXCEPTION(EncryptionError, test::waitForTask(f.db().fetchConversationEmails(u"conv"_s, accountA)));

    // The status reads leave such rows out, after the limit has been applied.
    f.exec(u"UPDATE EmailEntity SET lastSyncedAt = receivedDate"_s);
    // Sync times now follow the received dates, so a limit of 3 takes t0, t1 and t2. The last two
    // are broken and dropped, and t3 is not fetched to fill the gap.
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchEmailsNeedingStatusVerification(accountA, 3))), QStringList{u"t0"_s});
    QCOMPARE(idsOf(test::waitForTask(f.db().fetchEmailsInWindowForStatusCheck(
                 accountA, test::StoreFixture::start.addDays(-1), test::StoreFixture::start, 10))),
             (QStringList{u"t0"_s, u"t3"_s}));
}

QM_TEST_MAIN(TestEmailQueries)

} // namespace tst_emailqueries
#include "tst_emailqueries.moc"
