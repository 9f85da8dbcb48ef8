/*
 * Exercises the moving of stored messages from an account that is gone to a live one. One route
 * repoints a whole account to another; the other goes over rows whose account is outside the
 * loaded set and matches their addresses against a map of address to account. Where a move would
 * leave two rows with the same message id and account, the copies are ranked and one survives. The
 * tests write rows through the store, or by raw SQL where a case needs odd stored text, then
 * compare the returned counts with the rows left behind.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "core/UuidText.h"
#include "models/EmailTask.h"
#include "services/store/TaskDatabaseService.h"

namespace tst_emailreassociation {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The first two ids are the ones handed to the store as loaded accounts; the last is never in such
// a list, so its rows count as left behind.
const QUuid live = QUuid::fromString(u"11111111-1111-4111-8111-111111111111"_s);
const QUuid otherLive = QUuid::fromString(u"22222222-2222-4222-8222-222222222222"_s);
const QUuid gone = QUuid::fromString(u"99999999-9999-4999-8999-999999999999"_s);

// Holds just the values the ranking of two clashing copies looks at, in their order of weight:
// category, then inbox record, then date.
struct RowShape
{
    std::optional<QString> category;
    std::optional<bool> inInbox;
    // Counted back from the fixture's start time, so 48 is an older message than 1.
    qint64 ageHours = 0;
};

// Gives every message the id "m1", so two of them clash as soon as they share an account. The
// subject takes no part in the ranking and serves as a tag that tells which copy survived.
Email shaped(const QString& subject, const QUuid& account, const RowShape& shape)
{
    Email email =
        test::StoreFixture::email(u"m1"_s, account, test::StoreFixture::start.addSecs(-3600 * shape.ageHours));
    email.subject = subject;
    email.category = shape.category;
    email.inInbox = shape.inInbox;
    return email;
}

// Ties the task to a message by message id and account alone. The random task id lets one test
// save several without a collision.
EmailTask task(const QString& emailId, const QUuid& account)
{
    EmailTask made;
    made.id = QUuid::createUuid();
    made.emailId = emailId;
    made.providerAccountId = account;
    made.createdDate = test::StoreFixture::start;
    made.modifiedDate = test::StoreFixture::start;
    return made;
}

} // namespace

class TestEmailReassociation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clashKeepsTheBetterRow_data();
    void clashKeepsTheBetterRow();
    void bulkMoveRepointsEveryRowAtOneTime();
    void orphanPass_data();
    void orphanPass();
    void orphanPassWithoutLoadedAccountsDeletesNothing();
    void sameMessageInTwoLiveAccountsIsNoDuplicate();
    void removalOnAWorkerWaitsOutTheWriteConnection();
};

// Most cases make the winner worse on the lower-ranked values, so a ranking in the wrong order
// fails. In the first, the moving copy is out of the inbox and 48 hours old against 1, yet wins by
// its category.
void TestEmailReassociation::clashKeepsTheBetterRow_data()
{
    QTest::addColumn<RowShape>("moving");
    QTest::addColumn<RowShape>("staying");
    QTest::addColumn<QString>("survivor");

    QTest::addRow("category beats inbox and date")
        << RowShape{u"Work"_s, false, 48} << RowShape{std::nullopt, true, 1} << u"moving"_s;
    // The optional is set but holds an empty string, so testing just for a value would wrongly
    // rank this copy level with "Work" and let its inbox record win.
    QTest::addRow("empty category counts as none")
        << RowShape{QString(), true, 1} << RowShape{u"Work"_s, false, 48} << u"staying"_s;
    QTest::addRow("in the inbox beats no record")
        << RowShape{std::nullopt, std::nullopt, 1} << RowShape{std::nullopt, true, 48} << u"staying"_s;
    QTest::addRow("later date wins a tie") << RowShape{u"A"_s, true, 1} << RowShape{u"B"_s, true, 2} << u"moving"_s;
    // Both copies have the same date here, so "older" means the row stored first, which is the
    // staying one.
    QTest::addRow("older row wins a full tie")
        << RowShape{u"A"_s, false, 5} << RowShape{u"B"_s, false, 5} << u"staying"_s;
}

void TestEmailReassociation::clashKeepsTheBetterRow()
{
    QFETCH(RowShape, moving);
    QFETCH(RowShape, staying);
    QFETCH(QString, survivor);
    test::StoreFixture f;
    // No active accounts are set, so the second save adds a row of its own instead of taking over
    // this one.
    f.db().saveEmail(shaped(u"staying"_s, live, staying));
    f.db().saveEmail(shaped(u"moving"_s, gone, moving));

    const qint64 moved = f.db().bulkReassociateEmails(gone, live);

    // A moving copy that loses is dropped and not counted, so the result is 0 although its row is
    // gone.
    QCOMPARE(moved, survivor == u"moving" ? 1 : 0);
    const QList<Email> rows = test::waitForTask(f.db().fetchAllEmails());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.constFirst().subject, survivor);
    QCOMPARE(rows.constFirst().providerAccountId, live);
}

void TestEmailReassociation::bulkMoveRepointsEveryRowAtOneTime()
{
    test::StoreFixture f;
    Email kept = shaped(u"a"_s, gone, {u"Work"_s, false, 3});
    // Replaces the shared "m1", so that the three messages have different ids and the move meets
    // no clash.
    kept.id = u"a"_s;
    kept.secondaryLabels = {SecondaryLabel::travel};
    Email other = test::StoreFixture::email(u"b"_s, gone);
    f.db().saveBatch({kept, other, test::StoreFixture::email(u"c"_s, live)});
    // Separates the time of the move from the time of the save; otherwise the check of
    // lastSyncedAt would also match the row that stayed put.
    f.clock().advance(600);

    const test::LogCapture log;
    // An account without rows gives 0 and must not write the log line either.
    QCOMPARE(f.db().bulkReassociateEmails(otherLive, live), 0);
    QVERIFY(log.messages().filter(u"Reassociated"_s).isEmpty());

    QCOMPARE(f.db().bulkReassociateEmails(gone, live), 2);
    QCOMPARE(f.db().fetchEmailIds(live), (QSet<QString>{u"a"_s, u"b"_s, u"c"_s}));
    const qint64 now = f.clock().now().toMSecsSinceEpoch();
    QCOMPARE(f.rowCount(u"lastSyncedAt = %1"_s.arg(now)), 2);
    kept.providerAccountId = live;
    // Both bounds are the message's own date, which works because the window includes its ends.
    // Comparing the whole message shows that category and labels came along.
    QCOMPARE(f.db().fetchEmails(live, kept.receivedDate, kept.receivedDate), QList<Email>{kept});
}

void TestEmailReassociation::orphanPass_data()
{
    QTest::addColumn<QString>("accountId");   // stored text of the row's account
    QTest::addColumn<QString>("toAddresses"); // stored JSON
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<QString>("mapKey");
    QTest::addColumn<QString>("outcome"); // "moved", "deleted", "kept"

    const QString goneText = json::uuidText(gone);
    QTest::addRow("recipient differs only in case")
        << goneText << u"[\"x@y.com\",\"Me@Example.COM\"]"_s << u"s@y.com"_s << u"me@example.com"_s << u"moved"_s;
    // Addresses are lowered before the lookup but the map's keys are taken as they are, so a key
    // with a capital cannot be found and the row goes.
    QTest::addRow("capitalised key never matches")
        << goneText << u"[\"me@example.com\"]"_s << u"s@y.com"_s << u"Me@example.com"_s << u"deleted"_s;
    QTest::addRow("sender matches when no recipient does")
        << goneText << u"[]"_s << u"ME@example.com"_s << u"me@example.com"_s << u"moved"_s;
    QTest::addRow("nothing matches") << goneText << u"[\"x@y.com\"]"_s << u"s@y.com"_s << u"me@example.com"_s
                                     << u"deleted"_s;
    // A number is no address, so the list cannot be read. The sender would match, but is not
    // tried, and the row is deleted.
    QTest::addRow("unreadable recipients skip the sender")
        << goneText << u"[7]"_s << u"me@example.com"_s << u"me@example.com"_s << u"deleted"_s;
    // Text that is no id cannot be shown to belong to a missing account, so the row is neither
    // moved nor deleted.
    QTest::addRow("unreadable account id is left alone")
        << u"not-a-uuid"_s << u"[]"_s << u"s@y.com"_s << u"me@example.com"_s << u"kept"_s;
    QTest::addRow("live account matching nothing stays")
        << json::uuidText(otherLive) << u"[]"_s << u"s@y.com"_s << u"me@example.com"_s << u"kept"_s;
}

void TestEmailReassociation::orphanPass()
{
    QFETCH(QString, accountId);
    QFETCH(QString, toAddresses);
    QFETCH(QString, fromAddress);
    QFETCH(QString, mapKey);
    QFETCH(QString, outcome);
    test::StoreFixture f;
    f.db().saveEmail(test::StoreFixture::email(u"orphan"_s, otherLive));
    // The message is saved in valid form first and then rewritten in place. No WHERE is needed, as
    // it is the only row.
    f.exec(u"UPDATE EmailEntity SET providerAccountId = '%1', toAddresses = '%2', fromAddress = '%3'"_s.arg(
        accountId, toAddresses, fromAddress));
    // The message's task, and a task of another message of its account.
    TaskDatabaseService tasks(f.db(), f.clock().clock());
    tasks.saveTask(task(u"orphan"_s, otherLive));
    tasks.saveTask(task(u"elsewhere"_s, otherLive));
    f.exec(u"UPDATE TaskEntity SET providerAccountId = '%1'"_s.arg(accountId));
    f.clock().advance(60);

    const auto counts = f.db().reassociateOrphanedEmails({live, otherLive}, {{mapKey, live}});

    QCOMPARE(counts.reassociated, outcome == u"moved" ? 1 : 0);
    QCOMPARE(counts.deleted, outcome == u"deleted" ? 1 : 0);
    QCOMPARE(counts.deduplicated, 0);
    QCOMPARE(counts.tasks, outcome == u"moved" ? 1 : 0);
    QCOMPARE(f.rowCount(), outcome == u"deleted" ? 0 : 1);
    const QString taskOwner = u"SELECT providerAccountId FROM TaskEntity WHERE emailId = '%1'"_s;
    // When the message is deleted its task remains, still under the old account text; just a move
    // carries the task along.
    QCOMPARE(f.scalar(taskOwner.arg(u"orphan"_s)), outcome == u"moved" ? json::uuidText(live) : accountId);
    QCOMPARE(f.scalar(taskOwner.arg(u"elsewhere"_s)), accountId);
    if (outcome == u"moved") {
        QCOMPARE(f.db().fetchEmailIds(live), QSet<QString>{u"orphan"_s});
        QCOMPARE(f.scalar(u"SELECT lastSyncedAt FROM EmailEntity"_s).toLongLong(), f.clock().now().toMSecsSinceEpoch());
    }
    if (outcome == u"kept")
        QCOMPARE(f.scalar(u"SELECT providerAccountId FROM EmailEntity"_s), accountId);
}

void TestEmailReassociation::orphanPassWithoutLoadedAccountsDeletesNothing()
{
    test::StoreFixture f;
    f.db().saveBatch({test::StoreFixture::email(u"a"_s, live), test::StoreFixture::email(u"b"_s, otherLive)});

    // An empty account list would make every row look orphaned, so the pass must treat it as "not
    // loaded yet" and leave the store alone.
    const auto counts = f.db().reassociateOrphanedEmails({}, {});

    QCOMPARE(counts.reassociated, 0);
    QCOMPARE(counts.deleted, 0);
    QCOMPARE(f.rowCount(), 2);

    // With the accounts loaded, a left-behind copy that clashes is ranked.
    Email better = test::StoreFixture::email(u"a"_s, gone);
    better.category = u"Work"_s;
    f.db().saveEmail(better);
    const auto merged = f.db().reassociateOrphanedEmails({live, otherLive}, {{u"me@example.com"_s, live}});
    // The left-behind copy wins by its category and counts as moved, while the live copy it
    // replaces counts as deduplicated, not deleted. Three rows become two.
    QCOMPARE(merged.reassociated, 1);
    QCOMPARE(merged.deduplicated, 1);
    QCOMPARE(merged.deleted, 0);
    QCOMPARE(f.rowCount(), 2);
    QCOMPARE(f.scalar(u"SELECT category FROM EmailEntity WHERE id = 'a'"_s), u"Work"_s);
}

void TestEmailReassociation::sameMessageInTwoLiveAccountsIsNoDuplicate()
{
    test::StoreFixture f;
    // With both accounts active, neither copy can be taken for a left-behind row during the save.
    f.db().setActiveAccountIds({live, otherLive});
    f.db().saveBatch({test::StoreFixture::email(u"shared"_s, live), test::StoreFixture::email(u"shared"_s, otherLive)});

    QCOMPARE(test::waitForTask(f.db().duplicateEmailCount()), 0);
    const test::LogCapture log;
    QCOMPARE(test::waitForTask(f.db().deduplicateEmailsByMessageId()), 0);
    QVERIFY(log.messages().contains(u"Deduplicated emails: removed 0 duplicate rows"_s));

    const auto counts = f.db().reassociateOrphanedEmails({live, otherLive}, {});
    QCOMPARE(counts.deduplicated, 0);
    QCOMPARE(f.rowCount(), 2);
}

// A sync writes on the main thread's connection while the removal runs on
// its worker: whichever takes the store first, neither fails on the lock and
// only the surplus copies go.
void TestEmailReassociation::removalOnAWorkerWaitsOutTheWriteConnection()
{
    test::StoreFixture f;
    f.db().saveBatch({test::StoreFixture::email(u"a"_s, live), test::StoreFixture::email(u"b"_s, live)});
    test::StoreFixture::allowDuplicateRows(f.db().persistentContainer().connection());
    // Doubles the table from two rows to four. The copies repeat both id and account, which is why
    // duplicates had to be allowed first.
    f.exec(u"INSERT INTO EmailEntity SELECT * FROM EmailEntity"_s);

    // A QCoro task starts running when it is called, so the removal may already be at work while
    // the save below writes.
    QCoro::Task<qint64> removing = f.db().deduplicateEmailsByMessageId();
    f.db().saveEmail(test::StoreFixture::email(u"c"_s, live));

    // Four rows plus "c" make five; one surplus copy each of "a" and "b" goes, which leaves three.
    QCOMPARE(test::waitForTask(std::move(removing)), 2);
    QCOMPARE(f.rowCount(), 3);
    QCOMPARE(test::waitForTask(f.db().duplicateEmailCount()), 0);
}

QM_TEST_MAIN(TestEmailReassociation)

} // namespace tst_emailreassociation
#include "tst_emailreassociation.moc"
