#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "services/mail/graph/GraphBatchResponse.h"

namespace tst_graphbatchresponse {

using namespace qm;
using namespace Qt::StringLiterals;

class TestGraphBatchResponse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesStatusCheckAnswers_data();
    void decodesStatusCheckAnswers();
    void bulkFormIgnoresBodies();
};

void TestGraphBatchResponse::decodesStatusCheckAnswers_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("folder");
    QTest::addRow("folder given") << QByteArray(R"({"id":"1","status":200,"body":{"parentFolderId":"F"}})") << true
                                  << u"F"_s;
    QTest::addRow("no body") << QByteArray(R"({"id":"1","status":404})") << true << u"<none>"_s;
    QTest::addRow("null body") << QByteArray(R"({"id":"1","status":200,"body":null})") << true << u"<none>"_s;
    QTest::addRow("body without folder") << QByteArray(R"({"id":"1","status":200,"body":{}})") << true << u"<none>"_s;
    QTest::addRow("body as text") << QByteArray(R"({"id":"1","status":200,"body":"x"})") << false << QString();
    QTest::addRow("status as text") << QByteArray(R"({"id":"1","status":"200"})") << false << QString();
    QTest::addRow("no status") << QByteArray(R"({"id":"1"})") << false << QString();
}

void TestGraphBatchResponse::decodesStatusCheckAnswers()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, decodes);
    const QByteArray answer = R"({"responses":[{"id":"0","status":200},)" + entry + "]}";
    if (!decodes) {
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, GraphStatusBatchResponse::decode(answer));
        return;
    }
    const auto decoded = GraphStatusBatchResponse::decode(answer);
    QCOMPARE(decoded.responses.size(), 2);
    const auto& body = decoded.responses.last().body;
    QTEST(body ? body->parentFolderId.value_or(u"<none>"_s) : u"<none>"_s, "folder");
}

void TestGraphBatchResponse::bulkFormIgnoresBodies()
{
    const auto decoded = GraphBatchResponse::decode(R"({"responses":[{"id":"3","status":204,"body":"gone"}]})");
    QCOMPARE(decoded.responses.size(), 1);
    QCOMPARE(decoded.responses.first().id, u"3"_s);
    QCOMPARE(decoded.responses.first().status, 204);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, GraphBatchResponse::decode(R"({"responses":[{"id":"3"}]})"));
}

QM_TEST_MAIN(TestGraphBatchResponse)

} // namespace tst_graphbatchresponse
#include "tst_graphbatchresponse.moc"
