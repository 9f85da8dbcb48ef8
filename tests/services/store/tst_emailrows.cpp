/*
 * Exercises how messages are written to, read from and deleted from the store's table, where a row
 * is identified by message id and account together. Tests save through the fixture's store, often
 * change columns by raw SQL to reach states a save would not give, and read back. A full read
 * skips rows it cannot convert and logs them, while a read of a date window throws on the first
 * bad one. Writes stamp lastSyncedAt from the fixture's clock, so a test must advance that clock
 * before it can tell an update from the first save. Bodies are sealed just in fixtures built with
 * true.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "core/UuidText.h"
#include "core/WorkerPool.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteError.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/security/EncryptionError.h"
#include "services/store/DatabaseError.h"
#include "services/store/EmailRow.h"
#include "services/store/EmailRowCodec.h"

#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace tst_emailrows {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountA = QUuid::fromString(u"11111111-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"22222222-2222-4222-8222-222222222222"_s);
const QUuid labelId = QUuid::fromString(u"33333333-3333-4333-8333-333333333333"_s);

// Waits for one read and records how many messages it gave; a failed read
// records -1.
QCoro::Task<void> countInto(QCoro::Task<QList<Email>> read, std::shared_ptr<QList<qsizetype>> counts)
{
    // Catching everything matters because the test waits for a number of entries: a read that
    // threw without leaving one would show up as a timeout, not as a failed read.
    try {
        const QList<Email> emails = co_await read;
        counts->append(emails.size());
    } catch (...) {
        counts->append(-1);
    }
}

} // namespace

class TestEmailRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFieldSurvivesARoundTrip();
    void rowsAreKeyedByIdAndAccount();
    void takingOverALeftBehindRow_data();
    void takingOverALeftBehindRow();
    void saveOverOwnRowWithoutCategoryClearsIt();
    void missingNameListKeepsEveryRecipient();
    void unreadableOptionalValuesTakeTheirDefaults();
    void fetchAllReturnsEveryRowNewestFirst();
    void fetchAllSkipsUnreadableRows();
    void readingAgainSharesOnlyUnchangedRows_data();
    void readingAgainSharesOnlyUnchangedRows();
    void concurrentReadsBeyondThePoolSizeAllFinish();
    void longReadOnFewWorkersKeepsRowOrder_data();
    void longReadOnFewWorkersKeepsRowOrder();
    void loneSurrogateCostsOnlyItsCharacter();
    void failedBatchLeavesNothingBehind_data();
    void failedBatchLeavesNothingBehind();
    void updateMetadata_data();
    void updateMetadata();
    void narrowUpdatesTouchOnlyTheirPairsAndNeverInsert();
    void manyCategoriesAreWrittenInOneTransactionPerPair();
    void windowReadIncludesBothBoundsAndFailsOnABadRow();
    void idsAndDeletesWorkPerAccount();
    void bodyIsSealedOutsideTheTestHost();
};

void TestEmailRows::everyFieldSurvivesARoundTrip()
{
    test::StoreFixture f;
    Email email = test::StoreFixture::fullEmail(u"AAMk-full"_s, accountA);
    // Set on purpose to show that this field is not stored; it has to be reset below before the
    // messages can compare equal.
    email.aiSummary = u"not kept"_s;
    f.db().saveEmail(email);

    email.aiSummary.reset();
    const QList<Email> all = test::waitForTask(f.db().fetchAllEmails());
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.constFirst(), email);
    // The window's ends are both the message's own date, so this also relies on both being
    // included.
    QCOMPARE(f.db().fetchEmails(accountA, email.receivedDate, email.receivedDate), QList<Email>{email});
    // The null keeps the place of a recipient without a name. Dropping it would shift "Cy" onto
    // the wrong address.
    QCOMPARE(f.scalar(u"SELECT toNames FROM EmailEntity"_s), u"[\"Bo\",null,\"Cy\"]"_s);
    QCOMPARE(f.scalar(u"SELECT lastSyncedAt FROM EmailEntity"_s).toLongLong(),
             test::StoreFixture::start.toMSecsSinceEpoch());
}

void TestEmailRows::rowsAreKeyedByIdAndAccount()
{
    test::StoreFixture f;
    // If accountA were not listed as active, the save for accountB would take over its row instead
    // of adding a second one.
    f.db().setActiveAccountIds({accountA, accountB});
    Email first = test::StoreFixture::email(u"m1"_s, accountA);
    f.db().saveEmail(first);
    f.db().saveEmail(test::StoreFixture::email(u"m1"_s, accountB));
    QCOMPARE(f.rowCount(), 2);

    f.clock().advance(60);
    first.subject = u"Changed"_s;
    // The same id and account again, so the row is updated in place and the count stays at two.
    f.db().saveEmail(first);
    QCOMPARE(f.rowCount(), 2);
    const QString account = json::uuidText(accountA);
    QCOMPARE(f.scalar(u"SELECT subject FROM EmailEntity WHERE providerAccountId = '%1'"_s.arg(account)), u"Changed"_s);
    // The clock moved on by 60 seconds between the saves, so a stamp left over from the first one
    // would fail here.
    QCOMPARE(
        f.scalar(u"SELECT lastSyncedAt FROM EmailEntity WHERE providerAccountId = '%1'"_s.arg(account)).toLongLong(),
        f.clock().now().toMSecsSinceEpoch());
}

// A row is left behind when its account is not among the active ones. A save of the same message
// id under an active account then reuses that row, and these cases settle whose category and
// labels it ends up with.
void TestEmailRows::takingOverALeftBehindRow_data()
{
    QTest::addColumn<QString>("activeAccounts"); // "none known", "old gone", "both live"
    QTest::addColumn<std::optional<QString>>("storedCategory");
    QTest::addColumn<std::optional<QString>>("newCategory");
    QTest::addColumn<bool>("takenOver");
    QTest::addColumn<bool>("keepsStoredLabels");

    const std::optional<QString> none;
    const std::optional<QString> work = u"Work"_s;
    const std::optional<QString> news = u"News"_s;
    const std::optional<QString> empty = QString();
    QTest::addRow("no category keeps the row's") << u"old gone"_s << work << none << true << true;
    // An empty string inside a set optional counts as no category, just like an unset one.
    QTest::addRow("empty category keeps the row's") << u"old gone"_s << work << empty << true << true;
    // The message's own category also drops the row's labels: category, secondary labels and
    // custom labels are taken together from one side, never mixed.
    QTest::addRow("own category wins") << u"old gone"_s << work << news << true << false;
    // The stored row does have labels here, but without a category they are not worth keeping and
    // the incoming message's own lists are stored.
    QTest::addRow("row without category") << u"old gone"_s << none << none << true << false;
    QTest::addRow("row of a live account stays its own") << u"both live"_s << work << none << false << false;
    // With no account known the store cannot tell whether accountA is gone, so it must add a row
    // rather than overwrite one.
    QTest::addRow("no account known takes nothing") << u"none known"_s << work << none << false << false;
}

void TestEmailRows::takingOverALeftBehindRow()
{
    QFETCH(QString, activeAccounts);
    QFETCH(std::optional<QString>, storedCategory);
    QFETCH(std::optional<QString>, newCategory);
    QFETCH(bool, takenOver);
    QFETCH(bool, keepsStoredLabels);
    test::StoreFixture f;
    // The remaining value, "none known", matches neither branch, so the active accounts are never
    // set.
    if (activeAccounts == u"old gone")
        f.db().setActiveAccountIds({accountB});
    else if (activeAccounts == u"both live")
        f.db().setActiveAccountIds({accountA, accountB});

    Email old = test::StoreFixture::email(u"m1"_s, accountA);
    old.category = storedCategory;
    // Labels are stored in every case, even without a category, so that wrongly keeping them would
    // be noticed.
    old.secondaryLabels = {SecondaryLabel::finance};
    old.customLabelIds = {labelId};
    f.db().saveEmail(old);
    Email incoming = test::StoreFixture::email(u"m1"_s, accountB);
    incoming.category = newCategory;
    incoming.subject = u"Fresh subject"_s;
    f.db().saveEmail(incoming);

    QCOMPARE(f.rowCount(), takenOver ? 1 : 2);
    // Apart from the category and the two label lists, everything in the reused row comes from the
    // incoming message, the fresh subject included.
    Email expected = incoming;
    if (keepsStoredLabels) {
        expected.category = old.category;
        expected.secondaryLabels = old.secondaryLabels;
        expected.customLabelIds = old.customLabelIds;
    }
    QCOMPARE(f.db().fetchEmails(accountB, old.receivedDate, old.receivedDate), QList<Email>{expected});
    // When nothing is taken over, the other account's row must come back exactly as it was saved.
    if (!takenOver)
        QCOMPARE(f.db().fetchEmails(accountA, old.receivedDate, old.receivedDate), QList<Email>{old});
}

// The counterpart of taking over a row: for a message's own row, a missing category means it was
// removed, so nothing of the old values may be kept.
void TestEmailRows::saveOverOwnRowWithoutCategoryClearsIt()
{
    test::StoreFixture f;
    Email email = test::StoreFixture::fullEmail(u"AAMk-full"_s, accountA);
    f.db().saveEmail(email);
    email.category.reset();
    email.secondaryLabels.clear();
    email.customLabelIds.clear();
    f.db().saveEmail(email);

    const QList<Email> stored = test::waitForTask(f.db().fetchAllEmails());
    QCOMPARE(stored, QList<Email>{email});
    // The fixture gives SQL NULL as the text "NULL", which tells a cleared column from an empty
    // string.
    QCOMPARE(f.scalar(u"SELECT category FROM EmailEntity"_s), u"NULL"_s);
}

void TestEmailRows::missingNameListKeepsEveryRecipient()
{
    test::StoreFixture f;
    f.db().saveEmail(test::StoreFixture::fullEmail(u"AAMk-full"_s, accountA));
    // Two ways in which names can fall short of the addresses: no list at all for "to", and one
    // name for two addresses in "cc".
    f.exec(u"UPDATE EmailEntity SET toNames = NULL, ccAddresses = '[\"di@example.com\",\"ed@example.com\"]', "
           u"ccNames = '[\"Di\"]'"_s);

    const Email email = test::waitForTask(f.db().fetchAllEmails()).constFirst();
    // The addresses decide how many recipients there are. Without names all three still come back,
    // each with its name unset.
    const QList<EmailAddress> expectedTo{{std::nullopt, u"bo@example.com"_s},
                                         {std::nullopt, u"nameless@example.com"_s},
                                         {std::nullopt, u"cy@example.com"_s}};
    QCOMPARE(email.to, expectedTo);
    // Names are matched by position, so "Di" goes to the first address and the second has none.
    const QList<EmailAddress> expectedCc{{u"Di"_s, u"di@example.com"_s}, {std::nullopt, u"ed@example.com"_s}};
    QCOMPARE(email.cc, expectedCc);
}

void TestEmailRows::unreadableOptionalValuesTakeTheirDefaults()
{
    test::StoreFixture f;
    Email withoutSignals = test::StoreFixture::fullEmail(u"AAMk-full"_s, accountA);
    withoutSignals.phishingSignals.clear();
    f.db().saveEmail(withoutSignals);
    // An empty list of signals is stored as NULL, and reading that back must not lower the risk
    // stored beside it.
    QCOMPARE(f.scalar(u"SELECT phishingSignalsData FROM EmailEntity"_s), u"NULL"_s);
    QCOMPARE(test::waitForTask(f.db().fetchAllEmails()).constFirst().phishingRisk, PhishingRisk::medium);

    // Puts text the codec cannot use into columns a message can do without. None of it may cost
    // the row, unlike a bad address list or account id.
    f.exec(u"UPDATE EmailEntity SET secondaryLabels = '[\"Travel\",\"Holidays\"]', phishingRisk = 'Severe', "
           u"phishingSignalsData = CAST('[{\"type\":\"unknown\"}]' AS BLOB), customLabelIds = '[\"nope\"]', "
           u"labels = '[1, 2]', ccNames = '[1]', bodyFormat = 'rtf'"_s);
    const Email email = test::waitForTask(f.db().fetchAllEmails()).constFirst();
    QCOMPARE(email.bodyFormat, std::nullopt);
    // Just the unknown entry is dropped from the secondary labels, so "Travel" survives
    // "Holidays".
    QCOMPARE(email.secondaryLabels, QList<SecondaryLabel>{SecondaryLabel::travel});
    QCOMPARE(email.phishingRisk, PhishingRisk::none);
    QVERIFY(email.phishingSignals.isEmpty());
    QVERIFY(email.customLabelIds.isEmpty());
    QVERIFY(email.labels.isEmpty());
    // The name list is unreadable, so the recipient loses its name but keeps its address.
    QCOMPARE(email.cc, (QList<EmailAddress>{{std::nullopt, u"di@example.com"_s}}));
}

void TestEmailRows::fetchAllReturnsEveryRowNewestFirst()
{
    test::StoreFixture f;
    // Enough rows that the conversion is spread over threads.
    QList<Email> emails;
    // Each message is a minute older than the one before, so m0 is the newest and the list index
    // equals the number in the id.
    for (int i = 0; i < 300; ++i)
        emails << test::StoreFixture::email(u"m%1"_s.arg(i), i % 2 ? accountA : accountB,
                                            test::StoreFixture::start.addSecs(-60 * i));
    QList<Email> shuffled = emails;
    // Saving out of order shows that the result is sorted by date and not by insertion. The fixed
    // seed repeats the same shuffle on every run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    f.db().saveBatch(shuffled);
    QCOMPARE(test::waitForTask(f.db().fetchAllEmails()), emails);

    // Rows that fail in different parts of the read leave the order intact.
    f.exec(u"UPDATE EmailEntity SET encryptedBody = x'ff' WHERE id IN ('m5', 'm270', 'm299')"_s);
    const test::LogCapture log;
    // Removing from the highest index down keeps the lower ones valid, so each still matches the
    // number in the id.
    emails.removeAt(299);
    emails.removeAt(270);
    emails.removeAt(5);
    QCOMPARE(test::waitForTask(f.db().fetchAllEmails()), emails);
    QVERIFY(log.messages().contains(u"Skipped 3 emails due to conversion errors (loaded 297 successfully)"_s));
}

void TestEmailRows::fetchAllSkipsUnreadableRows()
{
    test::StoreFixture f;
    QList<Email> emails;
    for (int i = 0; i < 9; ++i)
        emails << test::StoreFixture::email(u"m%1"_s.arg(i), accountA, test::StoreFixture::start.addSecs(-60 * i));
    f.db().saveBatch(emails);
    // An address list is required, so an entry that is no string costs the whole row, where a bad
    // label list would just be read as empty.
    f.exec(u"UPDATE EmailEntity SET toAddresses = '[1]' WHERE id IN ('m0', 'm2', 'm3')"_s);
    f.exec(u"UPDATE EmailEntity SET providerAccountId = 'not an id' WHERE id IN ('m4', 'm5')"_s);
    // The single byte 0xFF is never valid UTF-8, so the body cannot be read as text.
    f.exec(u"UPDATE EmailEntity SET encryptedBody = x'ff' WHERE id IN ('m7', 'm8')"_s);
    const test::LogCapture log;

    const QList<Email> loaded = test::waitForTask(f.db().fetchAllEmails());

    // Three, two and two rows were spoiled, which is seven of nine and leaves m1 and m6.
    QCOMPARE(loaded, (QList<Email>{emails.at(1), emails.at(6)}));
    const QStringList logged = log.messages();
    // Details are logged for the first five failures and no more, so a badly damaged store cannot
    // flood the log. The summary still counts all seven.
    QCOMPARE(logged.filter(u"Skipping email entity with conversion error"_s).size(), 5);
    QVERIFY(logged.contains(u"Skipped 7 emails due to conversion errors (loaded 2 successfully)"_s));
}

void TestEmailRows::readingAgainSharesOnlyUnchangedRows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("readable");

    // Each row changes one column of the middle message behind the store's back.
    QTest::addRow("subject") << u"subject = 'Changed'"_s << true;
    QTest::addRow("snippet") << u"snippet = 'Changed'"_s << true;
    QTest::addRow("body") << u"encryptedBody = CAST('<p>Changed</p>' AS BLOB)"_s << true;
    QTest::addRow("sender name") << u"fromName = 'Someone else'"_s << true;
    QTest::addRow("recipients") << u"toAddresses = '[\"x@example.com\"]', toNames = '[\"X\"]'"_s << true;
    QTest::addRow("category") << u"category = 'Personal'"_s << true;
    QTest::addRow("category cleared") << u"category = NULL"_s << true;
    QTest::addRow("secondary labels") << u"secondaryLabels = '[\"travel\"]'"_s << true;
    QTest::addRow("custom labels") << u"customLabelIds = '[]'"_s << true;
    QTest::addRow("provider labels") << u"labels = '[\"QM-Personal\"]'"_s << true;
    QTest::addRow("provider labels' version") << u"labelsVersion = 'W/\"CQAAABYAAAA8\"'"_s << true;
    // Flipping the value makes a difference whichever one the full message holds, where a fixed
    // value might change nothing.
    QTest::addRow("read") << u"isRead = 1 - isRead"_s << true;
    QTest::addRow("attachments") << u"hasAttachments = 1 - hasAttachments"_s << true;
    QTest::addRow("in inbox") << u"inInbox = NULL"_s << true;
    QTest::addRow("archived") << u"archivedAt = NULL"_s << true;
    // One second is far less than the minute between messages, so m1 stays in the middle and the
    // order checks still hold.
    QTest::addRow("received") << u"receivedDate = receivedDate + 1000"_s << true;
    QTest::addRow("reply verb") << u"lastActionVerb = 102"_s << true;
    QTest::addRow("phishing risk") << u"phishingRisk = 'high'"_s << true;
    QTest::addRow("authentication results") << u"authenticationResults = 'spf=fail'"_s << true;
    // The row now has another account, thus another identity, and must not be answered with the
    // message made for the old one.
    QTest::addRow("account") << u"providerAccountId = '%1'"_s.arg(json::uuidText(accountB)) << true;
    QTest::addRow("now unreadable") << u"toAddresses = '[1]'"_s << false;
}

// A second read takes the very message the first made of each row that did
// not change, and converts a changed row anew, exactly as a read from scratch.
void TestEmailRows::readingAgainSharesOnlyUnchangedRows()
{
    QFETCH(QString, change);
    QFETCH(bool, readable);
    test::StoreFixture f;
    QList<Email> emails;
    for (int i = 0; i < 3; ++i) {
        // Starts from a message with its optional fields filled in, so that changing or clearing a
        // column has something to replace.
        Email email = test::StoreFixture::fullEmail(u"m%1"_s.arg(i), accountA);
        email.receivedDate = test::StoreFixture::start.addSecs(-60 * i);
        emails << email;
    }
    f.db().saveBatch(emails);
    // An empty set of earlier conversions gives nothing to share, so all three rows are converted
    // here.
    const SharedConversions first = test::waitForTask(f.db().fetchAllEmails(ConvertedRows()));
    QCOMPARE(first.emails.toList(), emails);
    QCOMPARE(first.converted.size(), 3);

    f.exec(u"UPDATE EmailEntity SET %1 WHERE id = 'm1'"_s.arg(change));
    // Hands the first read's conversions back in; this is what lets unchanged rows be reused.
    const SharedConversions second = test::waitForTask(f.db().fetchAllEmails(first.converted));

    // The plain read serves as the reference: sharing may save work but must not change the
    // result.
    QCOMPARE(second.emails.toList(), test::waitForTask(f.db().fetchAllEmails()));
    QCOMPARE(second.emails.size(), readable ? 3 : 2);
    QCOMPARE(second.failures.size(), readable ? 0 : 1);
    // Compares the shared handles, not the contents, so an equal but newly converted message would
    // fail.
    QCOMPARE(second.emails.shared(0), first.emails.shared(0));
    QCOMPARE(second.emails.constLast().id, u"m2"_s);
    // The last position is computed because an unreadable m1 drops out: m2 is then at index 1 here
    // but still at 2 in the first read.
    QCOMPARE(second.emails.shared(second.emails.size() - 1), first.emails.shared(2));
    if (readable) {
        QCOMPARE(second.emails.at(1).id, u"m1"_s);
        // Both checks are needed: the message must be a new one, and its content must differ, or a
        // column left out of the comparison with the old row could go unnoticed.
        QVERIFY(second.emails.shared(1) != first.emails.shared(1));
        QVERIFY(second.emails.at(1) != first.emails.at(1));
    }
    // An unreadable row leaves no entry, so the next read cannot be given the message made before
    // the row went bad.
    QCOMPARE(second.converted.size(), second.emails.size());
}

void TestEmailRows::concurrentReadsBeyondThePoolSizeAllFinish()
{
    test::StoreFixture f;
    QList<Email> emails;
    for (int i = 0; i < 300; ++i)
        emails << test::StoreFixture::email(u"m%1"_s.arg(i), accountA, test::StoreFixture::start.addSecs(-60 * i));
    f.db().saveBatch(emails);

    // Every read runs on a pool thread; with more reads than threads, a read
    // that waits for work queued behind the others would wait for ever.
    QThreadPool& pool = workerPool();
    const int threads = pool.maxThreadCount();
    // Two threads for six reads, so some must queue while others run.
    pool.setMaxThreadCount(2);
    // Restoring the pool also frees the threads of a read that is stuck, so a
    // failing run ends instead of hanging at exit.
    const auto restore = qScopeGuard([&pool, threads] { pool.setMaxThreadCount(threads); });

    // Shared ownership lets a read that finishes after the test has given up still write to a list
    // that exists.
    auto counts = std::make_shared<QList<qsizetype>>();
    std::vector<QCoro::Task<void>> reads;
    for (int i = 0; i < 3; ++i) {
        // The reads are started without being waited for, so that all six compete for the pool at
        // once.
        reads.push_back(countInto(f.db().fetchAllEmails(), counts));
        reads.push_back(countInto(f.db().fetchEmailsNeedingStatusVerification(accountA, 200), counts));
    }
    // The waiting macro keeps the event loop running, which lets the reads deliver their results,
    // and gives up after ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(counts->size(), 6, 10000);
    // Reads may finish in any order, so results are counted by value. A failed read would have
    // left -1 and made one of these counts too low.
    QCOMPARE(counts->count(300), 3);
    QCOMPARE(counts->count(200), 3);
}

// One worker must not be starved by the reading thread, and three can finish chunks out of turn,
// so the two cases cover waiting and ordering.
void TestEmailRows::longReadOnFewWorkersKeepsRowOrder_data()
{
    QTest::addColumn<int>("workers");
    QTest::newRow("one worker") << 1;
    QTest::newRow("three workers") << 3;
}

// Far more rows than the read keeps in flight for so few workers: the
// reading thread waits for buffers to come back, and chunks converted out of
// turn are still handed on in row order.
void TestEmailRows::longReadOnFewWorkersKeepsRowOrder()
{
    QFETCH(int, workers);
    test::StoreFixture f;
    QList<Email> emails;
    for (int i = 0; i < 1500; ++i)
        emails << test::StoreFixture::email(u"m%1"_s.arg(i), accountA, test::StoreFixture::start.addSecs(-60 * i));
    f.db().saveBatch(emails);
    // Failures at the first, a middle and the last row test the edges of the read as well as its
    // inside.
    f.exec(u"UPDATE EmailEntity SET encryptedBody = x'ff' WHERE id IN ('m0', 'm700', 'm1499')"_s);
    // Sits right after the bad m700 but fails for another reason, so the order of two neighbouring
    // failures can be checked.
    f.exec(u"UPDATE EmailEntity SET providerAccountId = 'not an id' WHERE id = 'm701'"_s);
    // A pool of its own leaves the shared one alone and fixes the number of workers exactly.
    QThreadPool pool;
    pool.setMaxThreadCount(workers);
    SqliteConnection connection = SqliteConnection::open(f.storePath(), SqliteConnection::OpenMode::readOnly);
    // The caller chooses the order. Newest first makes the rows arrive as m0 to m1499, the same as
    // the list built above.
    SqliteStatement statement = EmailRow::prepareSelect(connection, u"ORDER BY receivedDate DESC"_s);

    const EmailRowCodec::Conversions read = EmailRowCodec::convertRows(statement, f.encryption(), pool);

    // The row count includes the rows that failed: 1496 messages plus 4 failures.
    QCOMPARE(read.rowCount, 1500);
    QCOMPARE(read.failures.size(), 4);
    // The failures keep row order too: the account's is the third.
    const auto isInvalidEntity = [](const std::exception_ptr& failure) {
        // An exception_ptr cannot be looked into directly, so it is thrown again to learn its type
        // and code.
        try {
            std::rethrow_exception(failure);
        } catch (const DatabaseError& error) {
            return error.code() == DatabaseError::Code::invalidEntityData;
        } catch (...) {
            return false;
        }
    };
    QCOMPARE(std::count_if(read.failures.cbegin(), read.failures.cend(), isInvalidEntity), 1);
    // In row order the failures are m0, m700, m701 and m1499, which puts the bad account id at
    // index 2.
    QVERIFY(isInvalidEntity(read.failures.at(2)));
    // Highest index first again, so that a removal does not shift the rows still to be removed.
    for (const int index : {1499, 701, 700, 0})
        emails.removeAt(index);
    QCOMPARE(read.emails, emails);
}

void TestEmailRows::loneSurrogateCostsOnlyItsCharacter()
{
    // A JSON "\uD800" escape decodes to a lone surrogate, which has no UTF-8
    // form: it must not cost the batch, nor the rest of its text.
    const QChar lone(0xD800);
    const QChar replaced(QChar::ReplacementCharacter);
    // Sealing is switched on so that the body with the odd character also passes through
    // encryption and back.
    test::StoreFixture f(true);
    Email odd = test::StoreFixture::fullEmail(u"AAMk-full"_s, accountA);
    // The character goes into plain columns, the sealed body and lists stored as JSON, since each
    // is turned into UTF-8 by its own route.
    odd.id = u"odd"_s + lone;
    odd.subject = u"Caf"_s + lone;
    odd.body = u"<p>broken "_s + lone + u" body</p>"_s;
    odd.from.name = u"Ada "_s + lone;
    odd.to.first().address = lone + u"bo@example.com"_s;
    odd.labels = {u"QM-"_s + lone};
    odd.phishingSignals.first().description = u"Reply-To "_s + lone;
    f.db().saveBatch(
        {test::StoreFixture::email(u"before"_s, accountA), odd, test::StoreFixture::email(u"after"_s, accountA)});

    // The two ordinary messages around the odd one must be stored too; one bad character may not
    // fail the batch.
    QCOMPARE(f.db().fetchEmailIds(accountA), (QSet<QString>{u"before"_s, u"odd"_s + replaced, u"after"_s}));
    Email stored;
    for (const Email& email : test::waitForTask(f.db().fetchAllEmails())) {
        if (email.id.startsWith(u"odd"))
            stored = email;
    }
    Email expected = odd;
    // Each lone surrogate comes back as one U+FFFD, with the text on both sides untouched.
    expected.id = u"odd"_s + replaced;
    expected.subject = u"Caf"_s + replaced;
    expected.body = u"<p>broken "_s + replaced + u" body</p>"_s;
    expected.from.name = u"Ada "_s + replaced;
    expected.to.first().address = replaced + u"bo@example.com"_s;
    expected.labels = {u"QM-"_s + replaced};
    expected.phishingSignals.first().description = u"Reply-To "_s + replaced;
    QCOMPARE(stored, expected);

    // The message as the provider gave it still finds its row.
    f.db().saveEmail(odd);
    // The id passed in still holds the surrogate while the row holds U+FFFD, so the lookup must
    // make the same replacement or it would find nothing.
    f.db().updateInboxStatus(odd.id, accountA, true);
    f.db().deleteEmail(odd.id, accountA);
    // Three rows were stored. The repeated save must have updated the odd one and the delete
    // removed it; an added second copy would leave three.
    QCOMPARE(f.rowCount(), 2);
}

void TestEmailRows::failedBatchLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addRow("body that cannot be sealed") << u"body"_s;
    QTest::addRow("required value missing") << u"date"_s;
}

void TestEmailRows::failedBatchLeavesNothingBehind()
{
    QFETCH(QString, fault);
    // Only the body case needs real sealing, because without it a locked password would not stop
    // the save.
    test::StoreFixture f(fault == u"body");
    Email bad = test::StoreFixture::email(u"bad"_s, accountA);
    if (fault == u"date")
        bad.receivedDate = QDateTime();
    // The bad message stands in the middle, so a good one comes before it and would remain if the
    // batch were not undone as a whole.
    const QList<Email> batch{test::StoreFixture::email(u"good1"_s, accountA), bad,
                             test::StoreFixture::email(u"good2"_s, accountA)};

    if (fault == u"body") {
        f.passwords().lock();
        QVERIFY_THROWS_EXCEPTION(ApplicationPasswordError, f.db().saveBatch(batch));
        // The later save has to seal its body again, so the password must be unlocked first.
        test::waitForTask(f.passwords().unlock());
    } else {
        QVERIFY_THROWS_EXCEPTION(SqliteError, f.db().saveBatch(batch));
    }
    QCOMPARE(f.rowCount(), 0);

    // The next save commits only itself.
    f.db().saveEmail(test::StoreFixture::email(u"later"_s, accountA));
    QCOMPARE(f.db().fetchEmailIds(accountA), QSet<QString>{u"later"_s});

    const test::LogCapture log;
    // An empty batch returns without a log line about a save.
    f.db().saveBatch({});
    QVERIFY(log.messages().filter(u"batch save"_s).isEmpty());
}

// An update may be sparse, and its subject tells: when that is empty, a false read flag means "not
// given" and is ignored. Labels and the inbox state are each judged by whether they are present.
void TestEmailRows::updateMetadata_data()
{
    QTest::addColumn<std::optional<bool>>("storedInInbox");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("isRead");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<std::optional<bool>>("inInbox");
    QTest::addColumn<bool>("expectedRead");
    QTest::addColumn<QStringList>("expectedLabels");
    QTest::addColumn<QString>("expectedArchivedAt"); // "kept", "now", "none"

    const std::optional<bool> none;
    const QStringList stored{u"Stored"_s};
    const QStringList fresh{u"Fresh"_s};
    // The stored row is read, labelled "Stored", archived at a known time when out of the inbox.
    QTest::addRow("sparse update touches nothing")
        << none << QString() << false << QStringList() << none << true << stored << u"kept"_s;
    // Differs from the sparse case in the subject alone, which is enough for the unread flag to be
    // believed.
    QTest::addRow("full update marks unread")
        << none << u"S"_s << false << QStringList() << none << false << stored << u"kept"_s;
    QTest::addRow("labels replaced when given")
        << none << QString() << true << fresh << none << true << fresh << u"kept"_s;
    // A row without an inbox record that is now reported outside counts as leaving the inbox, so
    // the archive time is set to now.
    QTest::addRow("no record, now out") << none << QString() << true << QStringList() << std::optional(false) << true
                                        << stored << u"now"_s;
    QTest::addRow("in, now out") << std::optional(true) << QString() << true << QStringList() << std::optional(false)
                                 << true << stored << u"now"_s;
    // The message had already left, so its first archive time stands and is not moved forward by
    // each new update.
    QTest::addRow("out, still out") << std::optional(false) << QString() << true << QStringList()
                                    << std::optional(false) << true << stored << u"kept"_s;
    // Coming back to the inbox clears the archive time.
    QTest::addRow("out, back in") << std::optional(false) << QString() << true << QStringList() << std::optional(true)
                                  << true << stored << u"none"_s;
}

void TestEmailRows::updateMetadata()
{
    QFETCH(std::optional<bool>, storedInInbox);
    QFETCH(QString, subject);
    QFETCH(bool, isRead);
    QFETCH(QStringList, labels);
    QFETCH(std::optional<bool>, inInbox);
    QFETCH(bool, expectedRead);
    QFETCH(QStringList, expectedLabels);
    QFETCH(QString, expectedArchivedAt);
    test::StoreFixture f;
    const QDateTime archivedBefore = test::StoreFixture::start.addDays(-3);
    Email email = test::StoreFixture::email(u"m1"_s, accountA);
    // Stored as read, so that a wrongly believed false flag in an update becomes visible.
    email.isRead = true;
    email.labels = {u"Stored"_s};
    email.inInbox = storedInInbox;
    // An empty optional does not equal false, so just a row known to be out of the inbox gets an
    // archive time.
    if (storedInInbox == false)
        email.archivedAt = archivedBefore;
    f.db().saveEmail(email);
    // Makes "now" differ both from the first save and from the archive time three days before the
    // start.
    f.clock().advance(300);

    Email update = test::StoreFixture::email(u"m1"_s, accountA);
    update.subject = subject;
    update.isRead = isRead;
    update.labels = labels;
    // Given in every case, even when the labels are empty, to show that a version without labels
    // is not stored.
    update.labelsVersion = u"W/\"CQAAABYAAAA9\""_s;
    update.inInbox = inInbox;
    update.body = u"never written by a metadata update"_s;
    f.db().updateEmailMetadata(update);

    const Email stored = test::waitForTask(f.db().fetchAllEmails()).constFirst();
    QCOMPARE(stored.isRead, expectedRead);
    QCOMPARE(stored.labels, expectedLabels);
    // The stored names keep no version newer than they are.
    QCOMPARE(stored.labelsVersion, labels.isEmpty() ? std::nullopt : update.labelsVersion);
    // An update that says nothing about the inbox leaves the stored state, known or not, as it is.
    QCOMPARE(stored.inInbox, inInbox ? inInbox : storedInInbox);
    QCOMPARE(stored.body, email.body);
    // The subject marks the update as full but is not itself written, so even "S" leaves the old
    // one in place.
    QCOMPARE(stored.subject, email.subject);
    // For a row that had no archive time, "kept" means that it still has none.
    const std::optional<QDateTime> archived = expectedArchivedAt == u"now"    ? std::optional(f.clock().now())
                                              : expectedArchivedAt == u"kept" ? email.archivedAt
                                                                              : std::nullopt;
    QCOMPARE(stored.archivedAt, archived);
    // The row is stamped by each of these updates, even by one that changes nothing else.
    QCOMPARE(f.scalar(u"SELECT lastSyncedAt FROM EmailEntity"_s).toLongLong(), f.clock().now().toMSecsSinceEpoch());
}

void TestEmailRows::narrowUpdatesTouchOnlyTheirPairsAndNeverInsert()
{
    test::StoreFixture f;
    Email shared = test::StoreFixture::email(u"m1"_s, accountA);
    shared.subject = u"kept"_s;
    f.db().saveBatch({shared, test::StoreFixture::email(u"m1"_s, accountB)});

    // The second pair has no row. It is passed over without an error and without creating one.
    f.db().updateReadState({{u"m1"_s, accountA}, {u"gone"_s, accountA}}, true);

    QCOMPARE(f.rowCount(), 2);
    QCOMPARE(f.rowCount(u"isRead = 1"_s), 1);
    QCOMPARE(f.scalar(u"SELECT subject FROM EmailEntity WHERE isRead = 1"_s), u"kept"_s);
    // Proves that the row marked read is accountA's: both selections must name the same account,
    // though the message id exists in two.
    QCOMPARE(f.scalar(u"SELECT providerAccountId FROM EmailEntity WHERE isRead = 1"_s),
             f.scalar(u"SELECT providerAccountId FROM EmailEntity WHERE subject = 'kept'"_s));

    Email recategorised = test::StoreFixture::email(u"m1"_s, accountB);
    recategorised.category = u"News"_s;
    recategorised.subject = u"never written by a category update"_s;
    QVERIFY(f.db().updateCategory(recategorised));
    recategorised.id = u"gone"_s;
    // The result tells whether a row was found, so an unknown id gives false instead of an
    // exception or a new row.
    QVERIFY(!f.db().updateCategory(recategorised));
    QCOMPARE(f.rowCount(), 2);
    QCOMPARE(f.rowCount(u"category = 'News'"_s), 1);
    // Only accountA's copy was marked read, so an unread row with the new category must be
    // accountB's.
    QCOMPARE(f.scalar(u"SELECT isRead FROM EmailEntity WHERE category = 'News'"_s), u"0"_s);
    QCOMPARE(f.rowCount(u"subject = 'never written by a category update'"_s), 0);
}

void TestEmailRows::manyCategoriesAreWrittenInOneTransactionPerPair()
{
    test::StoreFixture f;
    f.db().saveBatch({test::StoreFixture::email(u"m1"_s, accountA), test::StoreFixture::email(u"m1"_s, accountB),
                      test::StoreFixture::email(u"m2"_s, accountA)});
    QCOMPARE(f.db().updateCategories({}), 0);

    // Two pairs with rows and one without. The copy of m1 in accountB is left out on purpose and
    // must stay unchanged.
    QList<Email> moved{test::StoreFixture::email(u"m1"_s, accountA), test::StoreFixture::email(u"m2"_s, accountA),
                       test::StoreFixture::email(u"gone"_s, accountA)};
    for (Email& email : moved) {
        email.category = u"News"_s;
        email.secondaryLabels = {SecondaryLabel::travel};
        email.subject = u"never written by a category update"_s;
    }
    // Returns the number of rows found and written: two of the three messages.
    QCOMPARE(f.db().updateCategories(moved), 2);
    QCOMPARE(f.rowCount(), 3);
    QCOMPARE(f.rowCount(u"category = 'News'"_s), 2);
    // The id occurs in two accounts, so a count of one shows that the update went by the pair and
    // not by the id alone.
    QCOMPARE(f.rowCount(u"category = 'News' AND id = 'm1'"_s), 1);
    QCOMPARE(f.rowCount(u"secondaryLabels = '[\"Travel\"]'"_s), 2);
    QCOMPARE(f.rowCount(u"subject = 'never written by a category update'"_s), 0);

    // A refused row undoes the rows before it.
    f.exec(u"CREATE TRIGGER refuse_m2 BEFORE UPDATE ON EmailEntity WHEN NEW.id = 'm2' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    // The message m1 comes before m2 in the list, so it has already been rewritten by the time the
    // trigger refuses m2.
    for (Email& email : moved)
        email.category = u"Work"_s;
    QVERIFY_THROWS_EXCEPTION(SqliteError, f.db().updateCategories(moved));
    // The trigger's ABORT undoes just its own statement, so the count reaches zero only if the
    // store rolls back the whole transaction.
    QCOMPARE(f.rowCount(u"category = 'Work'"_s), 0);
}

void TestEmailRows::windowReadIncludesBothBoundsAndFailsOnABadRow()
{
    test::StoreFixture f;
    const QDateTime from = test::StoreFixture::start.addDays(-2);
    const QDateTime to = test::StoreFixture::start.addDays(-1);
    // Two messages lie exactly on the bounds and two lie one millisecond outside, so an exclusive
    // bound or a rounded date would change the result.
    f.db().saveBatch({test::StoreFixture::email(u"before"_s, accountA, from.addMSecs(-1)),
                      test::StoreFixture::email(u"atFrom"_s, accountA, from),
                      test::StoreFixture::email(u"atTo"_s, accountA, to),
                      test::StoreFixture::email(u"after"_s, accountA, to.addMSecs(1)),
                      test::StoreFixture::email(u"otherAccount"_s, accountB, to)});

    QStringList ids;
    for (const Email& email : f.db().fetchEmails(accountA, from, to))
        ids << email.id;
    // Newest first, and without the other account's message although its date is within the
    // window.
    QCOMPARE(ids, (QStringList{u"atTo"_s, u"atFrom"_s}));

    f.exec(u"UPDATE EmailEntity SET toAddresses = '[null]' WHERE id = 'atFrom'"_s);
    // One bad row fails the whole call here, where a full read would have skipped it and gone on.
    const auto error = test::captureError<DatabaseError>([&] { (void)f.db().fetchEmails(accountA, from, to); });
    QVERIFY(error);
    QCOMPARE(error->message(), u"Email entity has invalid or missing data"_s);
}

void TestEmailRows::idsAndDeletesWorkPerAccount()
{
    test::StoreFixture f;
    // Both accounts are active, so accountB's m1 becomes a row of its own instead of replacing
    // accountA's.
    f.db().setActiveAccountIds({accountA, accountB});
    f.db().saveBatch({test::StoreFixture::email(u"m1"_s, accountA), test::StoreFixture::email(u"m2"_s, accountA),
                      test::StoreFixture::email(u"m1"_s, accountB)});
    QCOMPARE(f.db().fetchEmailIds(accountA), (QSet<QString>{u"m1"_s, u"m2"_s}));

    f.db().deleteEmail(u"m1"_s, accountA);
    QCOMPARE(f.db().fetchEmailIds(accountA), QSet<QString>{u"m2"_s});
    QCOMPARE(f.db().fetchEmailIds(accountB), QSet<QString>{u"m1"_s});
    // Deleting a single message that has no row is an error that names the id, unlike clearing an
    // account, which may find nothing.
    const auto missing = test::captureError<DatabaseError>([&] { f.db().deleteEmail(u"m1"_s, accountA); });
    QVERIFY(missing);
    QCOMPARE(missing->message(), u"Email not found: m1"_s);
    // The message m2 exists for accountA alone. A metadata update for the wrong account must
    // throw, where the read-state update passes over missing pairs.
    const auto noRow = test::captureError<DatabaseError>(
        [&] { f.db().updateEmailMetadata(test::StoreFixture::email(u"m2"_s, accountB)); });
    QVERIFY(noRow);
    QCOMPARE(noRow->code(), DatabaseError::Code::emailNotFound);

    f.db().deleteAllEmails(accountA);
    // The second call finds the account already empty and must still succeed, so clearing can be
    // repeated.
    f.db().deleteAllEmails(accountA);
    QCOMPARE(f.rowCount(), 1);
}

void TestEmailRows::bodyIsSealedOutsideTheTestHost()
{
    test::StoreFixture f(true);
    Email email = test::StoreFixture::fullEmail(u"AAMk-full"_s, accountA);
    // The phrase "launch code" is the marker searched for below; any stored form that still
    // contains it was not sealed.
    email.body = u"The launch code is 0000, keep it secret"_s;
    f.db().saveEmail(email);

    // The column is binary, so it is fetched as hex text and turned back into bytes before the
    // search.
    const QByteArray stored = f.scalar(u"SELECT hex(encryptedBody) FROM EmailEntity"_s).toLatin1();
    QVERIFY(!QByteArray::fromHex(stored).contains("launch code"));
    QCOMPARE(test::waitForTask(f.db().fetchAllEmails()).constFirst().body, email.body);

    // Reloads the store before its file is read directly, because the checks below depend on the
    // row having reached that file.
    f.db().reloadPersistentContainer();
    QFile file(f.storePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    QVERIFY(onDisk.contains("ada@example.com")); // the row really is in the file
    QVERIFY(!onDisk.contains("launch code"));
}

QM_TEST_MAIN(TestEmailRows)

} // namespace tst_emailrows
#include "tst_emailrows.moc"
