/*
 * Checks both halves of an inbox status lookup sent as a Graph batch: building one request per
 * message, and reading the reply into an in-or-out answer per message. A request carries the
 * message's position in the list as its id, and the reader uses that id to find the message again,
 * so both halves must number alike. One test feeds raw replies to the parser, the other compares
 * the built requests.
 */
#include "TestMain.h"
#include "helpers/TestHelpers.h"

#include "services/mail/graph/Office365InboxStatus.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tst_office365inboxstatus {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A message's place in this list is its batch id: "0" is a and "4" is e, so "7" names nothing.
const QStringList batchIds{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};

using test::flags;

} // namespace

class TestOffice365InboxStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEachEntry_data();
    void readsEachEntry();
    void asksForTheParentFolderOfEveryMessage();
};

void TestOffice365InboxStatus::readsEachEntry_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");

    // The answers arrive out of order, 4 first, and are matched by id. Another folder (b) or a 404
    // (c) reads as out, while a throttled entry (e) or a 200 without a folder (d) leaves the
    // message in.
    QTest::addRow("every kind of entry") << QByteArray(R"({"responses":[
               {"id":"4","status":429,"headers":{"Retry-After":"3"}},
               {"id":"0","status":200,"body":{"parentFolderId":"INBOX-ID"}},
               {"id":"1","status":200,"body":{"parentFolderId":"ARCHIVE-ID"}},
               {"id":"2","status":404,"body":{"error":{"code":"ErrorItemNotFound"}}},
               {"id":"3","status":200,"body":{"id":"d"}}]})")
                                         << QStringList{u"a=in"_s, u"b=out"_s, u"c=out"_s, u"d=in"_s, u"e=in"_s};
    QTest::addRow("folder id compared exactly")
        << QByteArray(R"({"responses":[{"id":"0","status":200,"body":{"parentFolderId":"inbox-id"}}]})")
        << QStringList{u"a=out"_s};
    QTest::addRow("null body") << QByteArray(R"({"responses":[{"id":"0","status":500,"body":null}]})")
                               << QStringList{u"a=in"_s};
    // Ids that name no message are dropped without spoiling the rest. Only b is answered, so
    // position 1 is reached through the padded or the signed form.
    QTest::addRow("ids naming no position")
        << QByteArray(R"({"responses":[{"id":"7","status":404},{"id":"-1","status":404},{"id":"x","status":404},
               {"id":" 1","status":404},{"id":"+1","status":404}]})")
        << QStringList{u"b=out"_s};
    // The later entry wins: the 404 alone would give out, then the inbox folder gives in.
    QTest::addRow("position answered twice") << QByteArray(
        R"({"responses":[{"id":"0","status":404},{"id":"0","status":200,"body":{"parentFolderId":"INBOX-ID"}}]})")
                                             << QStringList{u"a=in"_s};
    QTest::addRow("not JSON") << QByteArray("<html>Bad gateway</html>") << QStringList();
    // One mistyped status voids the whole reply: the entry for b is well formed, yet b gets no
    // answer either.
    QTest::addRow("status as text")
        << QByteArray(R"({"responses":[{"id":"0","status":"404"},{"id":"1","status":404}]})") << QStringList();
    QTest::addRow("body of the wrong type")
        << QByteArray(R"({"responses":[{"id":"0","status":200,"body":"INBOX-ID"}]})") << QStringList();
}

void TestOffice365InboxStatus::readsEachEntry()
{
    QFETCH(QByteArray, body);

    QTEST(flags(Office365InboxStatus::parseOffice365BatchResponse(body, batchIds, u"INBOX-ID"_s)), "expected");
}

void TestOffice365InboxStatus::asksForTheParentFolderOfEveryMessage()
{
    // Message ids are escaped as a single path segment, "/" becoming %2F, while the mailbox path
    // is used as given. Escaping that again would turn its %40 into %2540.
    const QJsonArray requests =
        Office365InboxStatus::batchRequests({u"AAMk=="_s, u"a/b"_s}, u"users/shared%40contoso.example"_s);

    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).toObject(),
             (QJsonObject{{u"id"_s, u"0"_s},
                          {u"method"_s, u"GET"_s},
                          {u"url"_s, u"/users/shared%40contoso.example/messages/AAMk%3D%3D?$select=parentFolderId"_s},
                          {u"headers"_s, QJsonObject{{u"Prefer"_s, u"IdType=\"ImmutableId\""_s}}}}));
    QCOMPARE(requests.at(1).toObject().value(u"url"),
             u"/users/shared%40contoso.example/messages/a%2Fb?$select=parentFolderId"_s);
    QCOMPARE(requests.at(1).toObject().value(u"id"), u"1"_s);
}

QM_TEST_MAIN(TestOffice365InboxStatus)

} // namespace tst_office365inboxstatus
#include "tst_office365inboxstatus.moc"
