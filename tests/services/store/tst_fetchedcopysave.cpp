/*
 * Tests how a fetched copy of a message is merged into the row the store already holds. The tests
 * save a row first, or leave the store empty, then pass a copy with the same id and account to
 * saveFetchedEmails and read the row back. What the copy reports replaces the stored value, while
 * local decisions stay unless the copy brings its own. The last tests check that a batch is saved
 * whole or not at all, and that an error can be traced either to the message or to the store.
 */
#include "TestMain.h"
#include "store/StoreFixture.h"

#include "platform/sqlite/SqliteError.h"
#include "services/store/MessageFault.h"

namespace tst_fetchedcopysave {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid account = QUuid::fromString(u"11111111-1111-4111-8111-111111111111"_s);
const QUuid labelId = QUuid::fromString(u"33333333-3333-4333-8333-333333333333"_s);
// A function: the fixture's start is itself a static of another file.
QDateTime archivedEarlier()
{
    return test::StoreFixture::start.addDays(-3);
}

// A copy as the provider gives it: no local decisions at all.
Email fetchedCopy(std::optional<bool> inInbox = true)
{
    // The id matches the one the tests store beforehand, so that saving this copy updates a row
    // instead of adding one. An empty inInbox stands for a fetch that said nothing about the
    // inbox.
    Email email = test::StoreFixture::email(u"AAMk-1"_s, account);
    email.subject = u"Subject as fetched"_s;
    email.isRead = true;
    email.labels = {u"Inbox"_s};
    email.inInbox = inInbox;
    return email;
}

// Works on its by-value parameter, so the caller's message stays undecided. Every field set here
// is one that fetchedCopy leaves alone, which lets a test tell which side a value came from.
Email decided(Email email)
{
    email.category = u"Work"_s;
    email.secondaryLabels = {SecondaryLabel::travel};
    email.customLabelIds = {labelId};
    email.phishingSignals = {{PhishingSignalType::replyToMismatch, PhishingSeverity::medium, u"Reply-To differs"_s}};
    email.phishingRisk = PhishingRisk::medium;
    email.phishingLLMReason = u"Sender looks odd"_s;
    return email;
}

// Looks for messages received between the epoch and the fixture's current time. No row or several
// rows give a default Email, so the caller's comparison fails instead of reading a missing
// element.
Email storedRow(test::StoreFixture& f)
{
    const QList<Email> rows = f.db().fetchEmails(account, QDateTime::fromSecsSinceEpoch(0), f.clock().now());
    return rows.size() == 1 ? rows.first() : Email();
}

} // namespace

// Each test builds its own StoreFixture, so no rows carry over and the order of the slots does not
// matter. Qt Test runs a slot once per row of the slot with the same name plus _data.
class TestFetchedCopySave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void localDecisionsSurvive();
    void decisionsTheCopyBringsWin();
    void inboxStateMovesAsReported_data();
    void inboxStateMovesAsReported();
    void newCopyIsSavedAsIs();
    void batchIsOneTransaction();
    void failureIsTheMessagesOrTheStores_data();
    void failureIsTheMessagesOrTheStores();
};

void TestFetchedCopySave::localDecisionsSurvive()
{
    test::StoreFixture f;
    Email original = decided(test::StoreFixture::email(u"AAMk-1"_s, account));
    original.inInbox = true;
    f.db().saveEmail(original);

    // The copy has no category, labels of the user or phishing verdict. Those six fields must come
    // from the stored row, while subject, read state and provider labels come from the copy.
    f.db().saveFetchedEmails({fetchedCopy()});
    const Email row = storedRow(f);
    QCOMPARE(row.subject, u"Subject as fetched"_s);
    QVERIFY(row.isRead);
    QCOMPARE(row.labels, QStringList{u"Inbox"_s});
    QCOMPARE(row.category, original.category);
    QCOMPARE(row.secondaryLabels, original.secondaryLabels);
    QCOMPARE(row.customLabelIds, original.customLabelIds);
    QCOMPARE(row.phishingRisk, original.phishingRisk);
    QCOMPARE(row.phishingSignals, original.phishingSignals);
    QCOMPARE(row.phishingLLMReason, original.phishingLLMReason);
}

void TestFetchedCopySave::decisionsTheCopyBringsWin()
{
    test::StoreFixture f;
    f.db().saveEmail(decided(test::StoreFixture::email(u"AAMk-1"_s, account)));

    Email copy = fetchedCopy();
    copy.category = u"Personal"_s;
    copy.secondaryLabels = {SecondaryLabel::food};
    copy.customLabelIds = {QUuid::fromString(u"44444444-4444-4444-8444-444444444444"_s)};
    // The copy sets a risk but neither signals nor a reason, which prepares the last check of this
    // test.
    copy.phishingRisk = PhishingRisk::high;
    f.db().saveFetchedEmails({copy});
    const Email row = storedRow(f);
    QCOMPARE(row.category, copy.category);
    QCOMPARE(row.secondaryLabels, copy.secondaryLabels);
    QCOMPARE(row.customLabelIds, copy.customLabelIds);
    QCOMPARE(row.phishingRisk, PhishingRisk::high);
    // The phishing verdict is replaced as a unit. Keeping the stored signals and reason would
    // explain a high risk with the grounds for the old medium one.
    QVERIFY(row.phishingSignals.isEmpty() && !row.phishingLLMReason);
}

void TestFetchedCopySave::inboxStateMovesAsReported_data()
{
    QTest::addColumn<std::optional<bool>>("storedInbox");
    QTest::addColumn<std::optional<QDateTime>>("storedArchivedAt");
    QTest::addColumn<std::optional<bool>>("fetchedInbox");
    QTest::addColumn<std::optional<bool>>("inbox");
    QTest::addColumn<std::optional<QDateTime>>("archivedAt");

    using Date = std::optional<QDateTime>;
    using Flag = std::optional<bool>;
    // The expected archive time is exactly the fixture's start, so these rows rely on the save
    // taking its time from the fixture's clock and not from the system's.
    const Date now = test::StoreFixture::start;
    QTest::addRow("leaves the inbox") << Flag(true) << Date() << Flag(false) << Flag(false) << now;
    // With no stored state, a first report of being outside the inbox counts as leaving it and
    // gets the current time.
    QTest::addRow("first report, out") << Flag() << Date() << Flag(false) << Flag(false) << now;
    QTest::addRow("still out keeps its time")
        << Flag(false) << Date(archivedEarlier()) << Flag(false) << Flag(false) << Date(archivedEarlier());
    // Returning to the inbox clears the archive time, so a later departure is stamped afresh.
    QTest::addRow("comes back") << Flag(false) << Date(archivedEarlier()) << Flag(true) << Flag(true) << Date();
    QTest::addRow("still in") << Flag(true) << Date() << Flag(true) << Flag(true) << Date();
    // An empty report is not the same as false: both the stored state and its time stay untouched.
    QTest::addRow("no report keeps both")
        << Flag(false) << Date(archivedEarlier()) << Flag() << Flag(false) << Date(archivedEarlier());
}

void TestFetchedCopySave::inboxStateMovesAsReported()
{
    QFETCH(std::optional<bool>, storedInbox);
    QFETCH(std::optional<QDateTime>, storedArchivedAt);
    QFETCH(std::optional<bool>, fetchedInbox);
    QFETCH(std::optional<bool>, inbox);
    QFETCH(std::optional<QDateTime>, archivedAt);
    test::StoreFixture f;
    Email original = test::StoreFixture::email(u"AAMk-1"_s, account);
    original.inInbox = storedInbox;
    original.archivedAt = storedArchivedAt;
    f.db().saveEmail(original);

    // The copy's own archive time is not the provider's to set.
    Email copy = fetchedCopy(fetchedInbox);
    // Ten days back matches no expected value, which is now, three days back or empty. A copy's
    // time that leaked into the row would therefore show up in every data row.
    copy.archivedAt = test::StoreFixture::start.addDays(-10);
    f.db().saveFetchedEmails({copy});
    const Email row = storedRow(f);
    QCOMPARE(row.inInbox, inbox);
    QCOMPARE(row.archivedAt, archivedAt);
}

void TestFetchedCopySave::newCopyIsSavedAsIs()
{
    test::StoreFixture f;
    // With no stored row there is nothing to merge. The copy is out of the inbox, yet its archive
    // time of three days ago is kept and not replaced by the current time, unlike in an update.
    Email copy = decided(fetchedCopy(false));
    copy.archivedAt = archivedEarlier();
    f.db().saveFetchedEmails({copy});
    QCOMPARE(storedRow(f), copy);
}

void TestFetchedCopySave::batchIsOneTransaction()
{
    test::StoreFixture f;
    f.db().saveEmail(decided(test::StoreFixture::email(u"AAMk-1"_s, account)));
    const Email before = storedRow(f);

    // The message without a valid date comes last, so the two good ones are handled before the
    // save fails and their changes have to be rolled back.
    Email bad = test::StoreFixture::email(u"AAMk-bad"_s, account);
    bad.receivedDate = QDateTime();
    const QList<Email> batch{fetchedCopy(), test::StoreFixture::email(u"AAMk-new"_s, account), bad};
    QVERIFY_THROWS_EXCEPTION(SqliteError, f.db().saveFetchedEmails(batch));
    // One row means that AAMk-new was not kept; the next check shows that the update of AAMk-1 was
    // undone too.
    QCOMPARE(f.rowCount(), 1);
    QCOMPARE(storedRow(f), before);

    // The same two messages without the bad one are accepted, which shows that the third alone
    // stopped the batch.
    f.db().saveFetchedEmails(batch.first(2));
    QCOMPARE(f.rowCount(), 2);
    QCOMPARE(f.db().fetchEmailIds(account), (QSet<QString>{u"AAMk-1"_s, u"AAMk-new"_s}));
}

void TestFetchedCopySave::failureIsTheMessagesOrTheStores_data()
{
    // messageFault is true where another message could still be saved, and false where the state
    // of the store or its key would stop any message.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("messageFault");
    QTest::addRow("required value missing") << u"date"_s << true;
    QTest::addRow("row refused by a constraint") << u"refused"_s << true;
    QTest::addRow("master key locked") << u"locked"_s << false;
    QTest::addRow("store files being replaced") << u"replacing"_s << false;
    QTest::addRow("store refusing writes") << u"readOnly"_s << false;
}

void TestFetchedCopySave::failureIsTheMessagesOrTheStores()
{
    QFETCH(QString, fault);
    QFETCH(bool, messageFault);
    test::StoreFixture f(true);
    Email copy = fetchedCopy();
    if (fault == u"date")
        copy.receivedDate = QDateTime();
    else if (fault == u"refused")
        f.refuseMessage(copy.id);
    else if (fault == u"locked")
        f.passwords().lock();
    else if (fault == u"replacing")
        f.db().beginFileReplacement();
    else
        f.exec(u"PRAGMA query_only = ON"_s);

    // Without this flag a save that throws nothing would skip the catch block and pass.
    bool failed = false;
    try {
        f.db().saveFetchedEmails({copy});
    } catch (const std::exception& error) {
        failed = true;
        QCOMPARE(isMessageFault(error), messageFault);
    }
    QVERIFY(failed);
}

QM_TEST_MAIN(TestFetchedCopySave)

} // namespace tst_fetchedcopysave
#include "tst_fetchedcopysave.moc"
