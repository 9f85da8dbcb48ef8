#include "TestMain.h"

#include "models/BulkOperation.h"

namespace tst_bulkoperation {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QStringList ids(int count, const QString& prefix)
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result.append(prefix + QString::number(i));
    return result;
}

} // namespace

class TestBulkOperation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void describesWhatIsLeft_data();
    void describesWhatIsLeft();
    void describesRetries_data();
    void describesRetries();
    void readsOnlyExactTexts_data();
    void readsOnlyExactTexts();
    void groupsStatuses();
    void equalityAndHash();
    void anAccountGoneTakesItsUnansweredMessages();
};

void TestBulkOperation::describesWhatIsLeft_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("pending");
    // Sent, their answer never came.
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("doneText");
    const auto archive = int(BulkEmailAction::archive);
    QTest::addRow("under way") << archive << 50 << 40 << 3 << 7 << 0 << u"10 of 50 emails to archive"_s
                               << u"40 of 50 emails archived"_s;
    QTest::addRow("finished") << archive << 20 << 20 << 0 << 0 << 0 << u"0 of 20 emails to archive"_s
                              << u"20 of 20 emails archived"_s;
    QTest::addRow("just started") << archive << 20 << 0 << 0 << 20 << 0 << u"20 of 20 emails to archive"_s
                                  << u"0 of 20 emails archived"_s;
    QTest::addRow("no grouping") << int(BulkEmailAction::delete_) << 12000 << 0 << 0 << 12000 << 0
                                 << u"12000 of 12000 emails to delete"_s << u"0 of 12000 emails deleted"_s;
    // Every action in words: its stored name is no word of the user's.
    QTest::addRow("mark read") << int(BulkEmailAction::markRead) << 10 << 7 << 1 << 2 << 0
                               << u"3 of 10 emails to mark read"_s << u"7 of 10 emails marked read"_s;
    QTest::addRow("mark unread") << int(BulkEmailAction::markUnread) << 1 << 1 << 0 << 0 << 0
                                 << u"0 of 1 email to mark unread"_s << u"1 of 1 email marked unread"_s;
    QTest::addRow("spam") << int(BulkEmailAction::spam) << 0 << 0 << 0 << 0 << 0 << u"0 of 0 emails to move to spam"_s
                          << u"0 of 0 emails moved to spam"_s;
    // Neither done nor left to do until the mailbox has been asked.
    QTest::addRow("a batch cut off") << int(BulkEmailAction::markRead) << 132 << 106 << 0 << 6 << 20
                                     << u"6 of 132 emails to mark read, 20 unconfirmed"_s
                                     << u"106 of 132 emails marked read, 20 unconfirmed"_s;
}

void TestBulkOperation::describesWhatIsLeft()
{
    QFETCH(int, action);
    QFETCH(int, total);
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(int, pending);
    QFETCH(int, unanswered);
    QFETCH(QString, left);
    QFETCH(QString, doneText);
    BulkOperation operation;
    operation.actionType = BulkEmailAction(action);
    operation.totalCount = total;
    operation.completedEmailIds = ids(done, u"c"_s);
    operation.failedEmailIds = ids(failed, u"f"_s);
    operation.pendingEmailIds = ids(pending, u"p"_s);
    for (const QString& id : ids(unanswered, u"u"_s))
        operation.unansweredEmails.append(EmailKey{id, QUuid::createUuid()});
    QCOMPARE(operation.displayDescription(), left);
    QCOMPARE(operation.doneDescription(), doneText);
}

void TestBulkOperation::describesRetries_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::addRow("none used") << 0 << std::optional<QString>();
    QTest::addRow("one") << 1 << std::optional(u"attempt 2 of 4"_s);
    QTest::addRow("all three") << 3 << std::optional(u"attempt 4 of 4"_s);
}

void TestBulkOperation::describesRetries()
{
    QFETCH(int, retries);
    QFETCH(std::optional<QString>, expected);
    BulkOperation operation;
    operation.retryCount = qint16(retries);
    QCOMPARE(operation.retryStatusDescription(), expected);
}

void TestBulkOperation::readsOnlyExactTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isStatus");
    QTest::addColumn<bool>("isAction");
    QTest::addRow("pending") << u"pending"_s << true << false;
    QTest::addRow("partiallyFailed") << u"partiallyFailed"_s << true << false;
    QTest::addRow("Pending") << u"Pending"_s << false << false;
    QTest::addRow("in_progress") << u"in_progress"_s << false << false;
    QTest::addRow("empty") << QString() << false << false;
    QTest::addRow("delete") << u"delete"_s << false << true;
    QTest::addRow("markUnread") << u"markUnread"_s << false << true;
    QTest::addRow("mark_read") << u"mark_read"_s << false << false;
}

void TestBulkOperation::readsOnlyExactTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, isStatus);
    QFETCH(bool, isAction);
    QCOMPARE(enumFromString<BulkOperationStatus>(text).has_value(), isStatus);
    QCOMPARE(enumFromString<BulkEmailAction>(text).has_value(), isAction);
    if (const auto action = enumFromString<BulkEmailAction>(text))
        QCOMPARE(enumToString(*action), text);
}

void TestBulkOperation::groupsStatuses()
{
    QVERIFY(isTerminal(BulkOperationStatus::completed));
    QVERIFY(isTerminal(BulkOperationStatus::failed));
    QVERIFY(isIncomplete(BulkOperationStatus::pending));
    QVERIFY(isIncomplete(BulkOperationStatus::inProgress));
    QVERIFY(isIncomplete(BulkOperationStatus::partiallyFailed));
}

void TestBulkOperation::equalityAndHash()
{
    BulkOperation base;
    base.id = QUuid::createUuid();
    base.pendingEmailIds = {u"a"_s, u"b"_s};
    base.lastError = u"Network"_s;
    BulkOperation moved = base;
    moved.pendingEmailIds = {u"b"_s};
    moved.completedEmailIds = {u"a"_s};
    QVERIFY(moved != base);
    QVERIFY(qHash(moved) != qHash(base));
    BulkOperation cleared = base;
    cleared.lastError.reset();
    QVERIFY(cleared != base);
    QVERIFY(qHash(cleared) != qHash(base));
}

// Nothing could ask its mailbox about them any more.
void TestBulkOperation::anAccountGoneTakesItsUnansweredMessages()
{
    const QUuid gone = QUuid::fromString(u"A0000000-0000-4000-8000-000000000000"_s);
    const QUuid kept = QUuid::fromString(u"B0000000-0000-4000-8000-000000000000"_s);
    BulkOperation operation;
    operation.accountIds = {u"A0000000-0000-4000-8000-000000000000"_s, u"B0000000-0000-4000-8000-000000000000"_s};
    operation.unansweredEmails = {EmailKey{u"a"_s, gone}, EmailKey{u"a"_s, kept}};

    const std::optional<BulkOperation> rest = operation.withoutAccount(operation.accountIds.constFirst());

    QVERIFY(rest);
    QCOMPARE(rest->accountIds, QStringList{operation.accountIds.constLast()});
    QCOMPARE(rest->unansweredEmails, (QList{EmailKey{u"a"_s, kept}}));
}

QM_TEST_MAIN(TestBulkOperation)

} // namespace tst_bulkoperation
#include "tst_bulkoperation.moc"
