#include "TestMain.h"

#include "core/UuidText.h"
#include "services/mail/ActionStates.h"
#include "services/mail/BulkActionResult.h"
#include "state/bulk/BulkOperationBookkeeping.h"

namespace tst_bulkoperationbookkeeping {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QUuid accountA = QUuid::fromString(u"A0000000-0000-4000-8000-000000000000"_s);
const QUuid accountB = QUuid::fromString(u"B0000000-0000-4000-8000-000000000000"_s);
const QDateTime booked(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());

QStringList split(const char* ids)
{
    return QString::fromLatin1(ids).split(u' ', Qt::SkipEmptyParts);
}

// "a b@B": a of account A and b of account B.
QList<EmailKey> keys(const char* names)
{
    QList<EmailKey> keys;
    for (const QString& name : split(names))
        keys.append(EmailKey{name.section(u'@', 0, 0), name.endsWith(u"@B"_s) ? accountB : accountA});
    return keys;
}

Email message(const QString& id, const QUuid& account)
{
    Email email;
    email.id = id;
    email.providerAccountId = account;
    return email;
}

} // namespace

class TestBulkOperationBookkeeping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bookResult_data();
    void bookResult();
    void bookResultKeepsWhatWasCutOff_data();
    void bookResultKeepsWhatWasCutOff();
    void bookSending_data();
    void bookSending();
    void bookSucceeded_data();
    void bookSucceeded();
    void bookChecked();
    void selectPending_data();
    void selectPending();
    void accountIdsAreDistinctUpperCase();
};

void TestBulkOperationBookkeeping::bookResult_data()
{
    QTest::addColumn<QStringList>("completedBefore");
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QStringList>("succeeded");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("completed");
    QTest::addColumn<QStringList>("failedAfter");

    QTest::addRow("every id answered") << split("x") << split("a b c") << split("c a") << split("b") << split("x c a")
                                       << split("b");
    QTest::addRow("an id left out failed")
        << split("") << split("a b c") << split("a") << split("c") << split("a") << split("c b");
    QTest::addRow("an empty answer fails everything")
        << split("") << split("a b") << split("") << split("") << split("") << split("a b");
    QTest::addRow("one id in two accounts, one done")
        << split("") << split("a a") << split("a") << split("a") << split("a") << split("a");
    QTest::addRow("one id in two accounts, one left out")
        << split("") << split("a a b") << split("a b") << split("") << split("a b") << split("a");
    QTest::addRow("a name for nothing pending is ignored")
        << split("a") << split("b") << split("a b z") << split("b") << split("a b") << split("");
    QTest::addRow("nothing pending") << split("a") << split("") << split("") << split("") << split("a") << split("");
}

void TestBulkOperationBookkeeping::bookResult()
{
    QFETCH(QStringList, completedBefore);
    QFETCH(QStringList, pending);
    QFETCH(QStringList, succeeded);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, completed);
    QFETCH(QStringList, failedAfter);
    BulkOperation operation;
    operation.completedEmailIds = completedBefore;
    operation.pendingEmailIds = pending;
    operation.totalCount = qint32(completedBefore.size() + pending.size());
    BulkActionResult result;
    result.successfulEmailIds = succeeded;
    result.failedEmailIds = failed;

    const BulkOperation after = BulkOperationBookkeeping::bookResult(operation, result, booked);

    QCOMPARE(after.completedEmailIds, completed);
    QCOMPARE(after.failedEmailIds, failedAfter);
    QVERIFY(after.pendingEmailIds.isEmpty());
    QCOMPARE(after.completedEmailIds.size() + after.failedEmailIds.size(), after.totalCount);
    QCOMPARE(after.lastUpdatedDate, booked);
}

// The program's end aborted the request in flight: its messages stay
// unanswered; the request before it, answered by now, is booked by the
// result.
void TestBulkOperationBookkeeping::bookResultKeepsWhatWasCutOff_data()
{
    QTest::addColumn<QList<EmailKey>>("unanswered");
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QList<EmailKey>>("cutOff");
    QTest::addColumn<QStringList>("failedAfter");
    QTest::addColumn<QList<EmailKey>>("unansweredAfter");

    QTest::addRow("the request in flight")
        << keys("a b") << split("c") << split("c") << keys("a b") << split("c") << keys("a b");
    QTest::addRow("a refusal of the request before")
        << keys("r") << split("c") << split("r c") << QList<EmailKey>() << split("r c") << QList<EmailKey>();
    QTest::addRow("cut off before it was recorded")
        << QList<EmailKey>() << split("a c") << split("c") << keys("a") << split("c") << keys("a");
    QTest::addRow("one id in two accounts")
        << keys("a a@B") << split("") << split("a") << keys("a@B") << split("a") << keys("a@B");
}

void TestBulkOperationBookkeeping::bookResultKeepsWhatWasCutOff()
{
    QFETCH(QList<EmailKey>, unanswered);
    QFETCH(QStringList, pending);
    QFETCH(QStringList, failed);
    QFETCH(QList<EmailKey>, cutOff);
    QFETCH(QStringList, failedAfter);
    QFETCH(QList<EmailKey>, unansweredAfter);
    BulkOperation operation;
    operation.completedEmailIds = split("x");
    operation.unansweredEmails = unanswered;
    operation.pendingEmailIds = pending;
    BulkActionResult result;
    result.failedEmailIds = failed;
    result.unansweredEmails = cutOff;

    const BulkOperation after = BulkOperationBookkeeping::bookResult(operation, result, booked);

    QCOMPARE(after.completedEmailIds, split("x"));
    QCOMPARE(after.failedEmailIds, failedAfter);
    QCOMPARE(after.unansweredEmails, unansweredAfter);
    QVERIFY(after.pendingEmailIds.isEmpty());
}

void TestBulkOperationBookkeeping::bookSending_data()
{
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QList<EmailKey>>("unanswered");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("pendingAfter");
    QTest::addColumn<QList<EmailKey>>("unansweredAfter");

    QTest::addRow("a request leading the pending ids")
        << split("a b c") << QList<EmailKey>() << split("a b") << split("c") << keys("a b");
    QTest::addRow("anywhere among them") << split("a b c") << QList<EmailKey>() << split("c a") << split("b")
                                         << keys("c a");
    QTest::addRow("the request before it is pending again")
        << split("c d") << keys("x y@B") << split("c") << split("d x y") << keys("c");
    QTest::addRow("an id not pending is not recorded")
        << split("a") << QList<EmailKey>() << split("z a") << split("") << keys("a");
    QTest::addRow("one id twice") << split("a b a") << QList<EmailKey>() << split("a a") << split("b") << keys("a a");
}

// A request is recorded before it goes out, so that a quit or a kill before
// its answer leaves its messages to be asked about.
void TestBulkOperationBookkeeping::bookSending()
{
    QFETCH(QStringList, pending);
    QFETCH(QList<EmailKey>, unanswered);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, pendingAfter);
    QFETCH(QList<EmailKey>, unansweredAfter);
    BulkOperation operation;
    operation.pendingEmailIds = pending;
    operation.unansweredEmails = unanswered;

    const BulkOperation after = BulkOperationBookkeeping::bookSending(operation, accountA, sent, booked);

    QCOMPARE(after.pendingEmailIds, pendingAfter);
    QCOMPARE(after.unansweredEmails, unansweredAfter);
    QCOMPARE(after.lastUpdatedDate, booked);
}

void TestBulkOperationBookkeeping::bookSucceeded_data()
{
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QList<EmailKey>>("unanswered");
    QTest::addColumn<QStringList>("succeeded");
    QTest::addColumn<QStringList>("completed");
    QTest::addColumn<QStringList>("pendingAfter");
    QTest::addColumn<QList<EmailKey>>("unansweredAfter");

    const QList<EmailKey> none;
    QTest::addRow("one account of two") << split("g1 o1 g2") << none << split("g2 g1") << split("x g2 g1")
                                        << split("o1") << none;
    QTest::addRow("one id in two accounts, one done")
        << split("a b a") << none << split("a") << split("x a") << split("b a") << none;
    QTest::addRow("a name for nothing pending is ignored")
        << split("a") << none << split("z") << split("x") << split("a") << none;
    QTest::addRow("from the request answered")
        << split("c") << keys("a b") << split("b") << split("x b") << split("c") << keys("a");
    QTest::addRow("another account's copy stays")
        << split("") << keys("a@B a") << split("a") << split("x a") << split("") << keys("a@B");
}

// A request is answered while the rest of the batch is still to go: its
// successes are done, everything else stays where it is, nothing fails yet.
void TestBulkOperationBookkeeping::bookSucceeded()
{
    QFETCH(QStringList, pending);
    QFETCH(QList<EmailKey>, unanswered);
    QFETCH(QStringList, succeeded);
    QFETCH(QStringList, completed);
    QFETCH(QStringList, pendingAfter);
    QFETCH(QList<EmailKey>, unansweredAfter);
    BulkOperation operation;
    operation.completedEmailIds = split("x");
    operation.pendingEmailIds = pending;
    operation.unansweredEmails = unanswered;

    const BulkOperation after = BulkOperationBookkeeping::bookSucceeded(operation, accountA, succeeded, booked);

    QCOMPARE(after.completedEmailIds, completed);
    QCOMPARE(after.pendingEmailIds, pendingAfter);
    QCOMPARE(after.unansweredEmails, unansweredAfter);
    QVERIFY(after.failedEmailIds.isEmpty());
    QCOMPARE(after.lastUpdatedDate, booked);
}

// What the mailboxes said of the messages whose request was cut off.
void TestBulkOperationBookkeeping::bookChecked()
{
    BulkOperation operation;
    operation.completedEmailIds = split("x");
    operation.pendingEmailIds = split("p");
    operation.unansweredEmails = keys("a b c@B d");
    ActionStates states;
    states.applied = keys("a c@B z");
    states.notApplied = keys("b");
    states.unknown = keys("d");

    const BulkOperation after = BulkOperationBookkeeping::bookChecked(operation, states, booked);

    QCOMPARE(after.completedEmailIds, split("x a c"));
    QCOMPARE(after.pendingEmailIds, split("p b"));
    QCOMPARE(after.unansweredEmails, keys("d"));
    QCOMPARE(after.lastUpdatedDate, booked);
}

void TestBulkOperationBookkeeping::selectPending_data()
{
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<bool>("onlyAccountA");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<qsizetype>("missing");

    // The messages searched: a@A, b@B, a@B, c@A, in that order.
    QTest::addRow("every account, in message order") << split("c a b") << false << split("a@A b@B c@A") << qsizetype(0);
    QTest::addRow("an id taken as often as it is pending") << split("a a") << false << split("a@A a@B") << qsizetype(0);
    QTest::addRow("the run's account only") << split("a b") << true << split("a@A") << qsizetype(1);
    QTest::addRow("an id nowhere") << split("d a") << false << split("a@A") << qsizetype(1);
    QTest::addRow("every message") << split("c a b a") << false << split("a@A b@B a@B c@A") << qsizetype(0);
}

void TestBulkOperationBookkeeping::selectPending()
{
    QFETCH(QStringList, pending);
    QFETCH(bool, onlyAccountA);
    QFETCH(QStringList, selected);
    QFETCH(qsizetype, missing);
    const QList<Email> loaded{message(u"a"_s, accountA), message(u"b"_s, accountB), message(u"a"_s, accountB),
                              message(u"c"_s, accountA)};
    BulkOperation operation;
    operation.pendingEmailIds = pending;
    const std::optional<QStringList> accounts = onlyAccountA ? std::optional(QStringList{json::uuidText(accountA)})
                                                             : std::nullopt;

    const BulkOperationBookkeeping::Selection selection =
        BulkOperationBookkeeping::selectPending(operation, loaded, accounts);

    QStringList names;
    for (const Email& email : selection.emails)
        names.append(email.id + (email.providerAccountId == accountA ? u"@A"_s : u"@B"_s));
    QCOMPARE(names, selected);
    QCOMPARE(selection.missingCount, missing);
}

void TestBulkOperationBookkeeping::accountIdsAreDistinctUpperCase()
{
    const QStringList ids = BulkOperationBookkeeping::accountIdsOf(
        {message(u"a"_s, accountB), message(u"b"_s, accountA), message(u"c"_s, accountB)});
    QCOMPARE(ids, (QStringList{u"B0000000-0000-4000-8000-000000000000"_s, u"A0000000-0000-4000-8000-000000000000"_s}));
}

QM_TEST_MAIN(TestBulkOperationBookkeeping)

} // namespace tst_bulkoperationbookkeeping
#include "tst_bulkoperationbookkeeping.moc"
