#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "services/mail/gmail/GmailHistoryPage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tst_gmailhistorypage {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

class TestGmailHistoryPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classifiesChanges_data();
    void classifiesChanges();
    void readsHistoryIds_data();
    void readsHistoryIds();
    void readsThePageAround();
};

void TestGmailHistoryPage::classifiesChanges_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<QStringList>("inboxStubs");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("readStubs");
    QTest::addColumn<QStringList>("leftInboxStubs");
    QTest::addColumn<QStringList>("deleted");

    const QStringList none;
    QTest::addRow("added to the inbox, sent, elsewhere")
        << QByteArray(R"([{"id":"1","messagesAdded":[{"message":{"id":"i","labelIds":["UNREAD","INBOX"]}},
                      {"message":{"id":"s","labelIds":["SENT"]}},{"message":{"id":"d","labelIds":["DRAFT"]}},
                      {"message":{"id":"b","labelIds":["SENT","INBOX"]}}]}])")
        << none << QStringList{u"i"_s, u"s"_s, u"b"_s} << QStringList{u"s"_s} << none << none << none;
    QTest::addRow("added then deleted")
        << QByteArray(R"([{"id":"1","messagesAdded":[{"message":{"id":"m","labelIds":["INBOX"]}}]},
                      {"id":"2","messagesDeleted":[{"message":{"id":"m"}}]},
                      {"id":"3","messagesDeleted":[{"message":{"id":"m"}}]}])")
        << none << none << none << none << none << QStringList{u"m"_s, u"m"_s};
    QTest::addRow("read and archived together")
        << QByteArray(R"([{"id":"1","labelsRemoved":[{"message":{"id":"m"},"labelIds":["UNREAD","INBOX"]}]}])") << none
        << none << none << QStringList{u"m"_s} << none << none;
    QTest::addRow("archived only")
        << QByteArray(R"([{"id":"1","labelsRemoved":[{"message":{"id":"m"},"labelIds":["INBOX","Label_3"]}]}])") << none
        << none << none << none << QStringList{u"m"_s} << none;
    QTest::addRow("marked unread")
        << QByteArray(R"([{"id":"1","labelsAdded":[{"message":{"id":"m"},"labelIds":["UNREAD"]}]}])") << none << none
        << none << none << none << none;
    QTest::addRow("back to the inbox")
        << QByteArray(R"([{"id":"1","labelsAdded":[{"message":{"id":"m"},"labelIds":["INBOX"]}]}])")
        << QStringList{u"m"_s} << none << none << none << none << none;
    QTest::addRow("back to the inbox before being added")
        << QByteArray(R"([{"id":"1","labelsAdded":[{"message":{"id":"m"},"labelIds":["INBOX"]}]},
                      {"id":"2","messagesAdded":[{"message":{"id":"m","labelIds":["INBOX"]}}]}])")
        << QStringList{u"m"_s} << QStringList{u"m"_s} << none << none << none << none;
    QTest::addRow("back to the inbox after being added")
        << QByteArray(R"([{"id":"1","messagesAdded":[{"message":{"id":"m","labelIds":["INBOX"]}}],
                      "labelsAdded":[{"message":{"id":"m"},"labelIds":["INBOX"]}],
                      "labelsRemoved":[{"message":{"id":"m"},"labelIds":["UNREAD"]}]}])")
        << none << QStringList{u"m"_s} << none << none << none << none;
    QTest::addRow("inbox label removed and added in one record")
        << QByteArray(R"([{"id":"1","labelsAdded":[{"message":{"id":"m"},"labelIds":["INBOX"]}],
                      "labelsRemoved":[{"message":{"id":"m"},"labelIds":["INBOX"]}]}])")
        << QStringList{u"m"_s} << none << none << none << QStringList{u"m"_s} << none;
    QTest::addRow("entries without a message id")
        << QByteArray(R"([{"id":"1","messagesAdded":[{"message":{"labelIds":["INBOX"]}},{"labelIds":["INBOX"]},
                      {"message":{"id":5,"labelIds":["INBOX"]}},"m"],"messagesDeleted":[{"message":"m"}]}])")
        << none << none << none << none << none << none;
    QTest::addRow("labels that are no text list, or in other case")
        << QByteArray(R"([{"id":"1","messagesAdded":[{"message":{"id":"a","labelIds":"INBOX"}},
                      {"message":{"id":"b","labelIds":["INBOX",7]}},{"message":{"id":"c","labelIds":["inbox"]}}]}])")
        << none << none << none << none << none << none;
    QTest::addRow("history with a record that is no object")
        << QByteArray(R"([{"id":"1","messagesDeleted":[{"message":{"id":"m"}}]},7])") << none << none << none << none
        << none << none;
}

void TestGmailHistoryPage::classifiesChanges()
{
    QFETCH(QByteArray, history);

    const auto page = GmailHistoryPage::read(R"({"historyId":"9","history":)" + history + "}");

    QVERIFY(page);
    QTEST(page->inboxStubIds, "inboxStubs");
    QTEST(page->addedIds, "added");
    QTEST(sorted(page->sentIds), "sent");
    QTEST(page->readStubIds(), "readStubs");
    QTEST(page->leftInboxStubIds(), "leftInboxStubs");
    QTEST(page->deletedIds, "deleted");
}

void TestGmailHistoryPage::readsHistoryIds_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");

    const qint64 none = -1;
    QTest::addRow("text") << QByteArray(R"("1234567")") << qint64(1234567);
    QTest::addRow("text with plus") << QByteArray(R"("+42")") << qint64(42);
    QTest::addRow("beyond 53 bits") << QByteArray(R"("9007199254740993")") << qint64(9007199254740993);
    QTest::addRow("number") << QByteArray("42") << qint64(42);
    QTest::addRow("text with a letter") << QByteArray(R"("42a")") << none;
    QTest::addRow("text with a space") << QByteArray(R"(" 42")") << none;
    QTest::addRow("negative text") << QByteArray(R"("-42")") << none;
    QTest::addRow("negative number") << QByteArray("-42") << none;
    QTest::addRow("fraction") << QByteArray("4.5") << none;
    QTest::addRow("too large") << QByteArray(R"("18446744073709551616")") << none;
}

void TestGmailHistoryPage::readsHistoryIds()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);

    const auto id =
        GmailHistoryPage::historyIdOf(QJsonDocument::fromJson("{\"v\":" + value + "}").object().value(u"v"));

    QCOMPARE(id ? qint64(*id) : qint64(-1), expected);
}

void TestGmailHistoryPage::readsThePageAround()
{
    const auto page = GmailHistoryPage::read(
        R"({"historyId":"300","nextPageToken":"t-1","history":[{"id":"120"},{"id":"250","messages":[]}]})");
    QVERIFY(page);
    QCOMPARE(page->historyId, quint64(300));
    QCOMPARE(page->nextPageToken, u"t-1"_s);
    QCOMPARE(page->lastRecordId, quint64(250));

    const auto bare = GmailHistoryPage::read(R"({"historyId":"x","nextPageToken":7})");
    QVERIFY(bare);
    QCOMPARE(bare->historyId, std::nullopt);
    QCOMPARE(bare->nextPageToken, std::nullopt);
    QCOMPARE(bare->lastRecordId, std::nullopt);

    QCOMPARE(GmailHistoryPage::read("[]").has_value(), false);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, std::ignore = GmailHistoryPage::read("Service Unavailable"));
}

QM_TEST_MAIN(TestGmailHistoryPage)

} // namespace tst_gmailhistorypage
#include "tst_gmailhistorypage.moc"
