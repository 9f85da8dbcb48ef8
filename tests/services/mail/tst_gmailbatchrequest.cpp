#include "TestMain.h"

#include "platform/Endpoints.h"
#include "services/mail/gmail/GmailBatchRequest.h"

#include <QFile>
#include <QRegularExpression>

namespace tst_gmailbatchrequest {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QString fixedBoundary = u"batch_quillmarsh_3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR) + u"/gmail/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

const QByteArray answerBoundary = "batch_Xk3mQ9vA2pLr";

// A batch answer as Gmail writes it: one part per status line, each with its
// outer headers, the embedded answer's headers and a JSON body ("{}" unless
// `bodies` gives one for its position).
QByteArray answer(const QList<QByteArray>& statusLines, const QList<QByteArray>& bodies = {},
                  const QByteArray& boundary = answerBoundary)
{
    QByteArray text;
    int item = 0;
    for (const QByteArray& statusLine : statusLines) {
        text += "--" + boundary + "\r\n";
        text += "Content-Type: application/http\r\n";
        text += "Content-ID: <response-item" + QByteArray::number(item++) + ">\r\n\r\n";
        text += "HTTP/1.1 " + statusLine + "\r\n";
        text += "Content-Type: application/json; charset=UTF-8\r\n";
        text += "Vary: Origin\r\n\r\n";
        text += bodies.value(item - 1, "{}") + "\r\n";
    }
    return text + "--" + boundary + "--\r\n";
}

// `body` as the batch endpoint's answer, declaring `contentType` (none when
// empty).
HttpResponse batchAnswer(const QByteArray& body,
                         const QByteArray& contentType = "multipart/mixed; boundary=" + answerBoundary)
{
    HttpResponse response{200, {}, body};
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    return response;
}

} // namespace

using TrashOutcome = GmailBatchRequest::TrashOutcome;

class TestGmailBatchRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trashBodyMatchesTheGoldenFile();
    void embeddedRequestLineKeepsQueryAndHostPort();
    void everyBatchGetsItsOwnBoundary();
    void readsTrashAnswers_data();
    void readsTrashAnswers();
    void splitsAtTheDeclaredBoundaryOnly_data();
    void splitsAtTheDeclaredBoundaryOnly();
};

void TestGmailBatchRequest::trashBodyMatchesTheGoldenFile()
{
    const QStringList ids{u"18c2a1f0b3d4e5f6"_s, u"msg/with+plus"_s, u"18c2a1f0b3d4e5f8"_s};

    QCOMPARE(GmailBatchRequest::trashBody(ids, fixedBoundary, Endpoints().gmail),
             fixture(u"batch-trash-request.txt"_s));
    QCOMPARE(GmailBatchRequest::trashBody({}, fixedBoundary, Endpoints().gmail), "--" + fixedBoundary.toUtf8() + "--");
}

void TestGmailBatchRequest::embeddedRequestLineKeepsQueryAndHostPort()
{
    const QUrl base(u"http://127.0.0.1:8080"_s);
    const GmailBatchRequest::Part part{"GET",
                                       Endpoints::url(base, u"/gmail/v1/users/me/messages/a%2Fb?fields=labelIds"_s)};

    const QByteArray body = GmailBatchRequest::body({part}, u"b"_s);

    QVERIFY2(body.contains("\r\n\r\nGET /gmail/v1/users/me/messages/a%2Fb?fields=labelIds HTTP/1.1\r\n"
                           "Host: 127.0.0.1:8080\r\n\r\n--b--"),
             body.constData());
}

void TestGmailBatchRequest::everyBatchGetsItsOwnBoundary()
{
    static const QRegularExpression shape(
        u"^batch_quillmarsh_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    const QString first = GmailBatchRequest::newBoundary();
    const QString second = GmailBatchRequest::newBoundary();

    QVERIFY2(shape.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(shape.match(second).hasMatch(), qPrintable(second));
    QVERIFY(first != second);
}

void TestGmailBatchRequest::readsTrashAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<TrashOutcome>("expected");

    const QStringList abc{u"a"_s, u"b"_s, u"c"_s};
    QTest::addRow("all trashed") << answer({"200 OK", "200 OK", "200 OK"}) << TrashOutcome{abc, {}, false};
    QTest::addRow("already gone counts as trashed")
        << answer({"200 OK", "404 Not Found", "200 OK"}) << TrashOutcome{abc, {}, false};
    QTest::addRow("inner 401 is an authentication failure")
        << answer({"200 OK", "401 Unauthorized", "200 OK"}) << TrashOutcome{{u"a"_s, u"c"_s}, {u"b"_s}, true};
    QTest::addRow("inner 403 is an authentication failure")
        << answer({"403 Forbidden", "200 OK", "200 OK"}) << TrashOutcome{{u"b"_s, u"c"_s}, {u"a"_s}, true};
    QTest::addRow("other refusal fails the item")
        << answer({"200 OK", "500 Internal Server Error", "429 Too Many Requests"})
        << TrashOutcome{{u"a"_s}, {u"b"_s, u"c"_s}, false};
    QTest::addRow("status text in a body is no status")
        << answer({"500 Internal Server Error", "200 OK", "200 OK"},
                  {R"({"error":{"message":"backend answered HTTP/1.1 200 late"}})"})
        << TrashOutcome{{u"b"_s, u"c"_s}, {u"a"_s}, false};
    QTest::addRow("fewer answers than items") << answer({"200 OK"}) << TrashOutcome{{u"a"_s}, {u"b"_s, u"c"_s}, false};
    QTest::addRow("extra answers ignored")
        << answer({"200 OK", "200 OK", "200 OK", "500 Internal Server Error"}) << TrashOutcome{abc, {}, false};
    QTest::addRow("piece without status line")
        << QByteArray("--" + answerBoundary + "\r\nContent-Type: application/http\r\n\r\n--" + answerBoundary + "--")
        << TrashOutcome{{}, abc, false};
    QTest::addRow("boundary-like text in a body")
        << answer({"200 OK", "200 OK", "401 Unauthorized"}, {R"({"id":"a","snippet":"Minutes --batch 7 follows"})"})
        << TrashOutcome{{u"a"_s, u"b"_s}, {u"c"_s}, true};
    QTest::addRow("longer boundary at a line start in a body")
        << answer({"200 OK", "200 OK", "401 Unauthorized"},
                  {"{\"snippet\":\"quoted:\r\n--" + answerBoundary + "_old\r\nHTTP/1.1 500 Internal\"}"})
        << TrashOutcome{{u"a"_s, u"b"_s}, {u"c"_s}, true};
    // Its last part may have lost its end: no answer, whatever it says.
    const QByteArray whole = answer({"200 OK", "200 OK", "200 OK"});
    QTest::addRow("cut short after the last status line")
        << whole.first(whole.lastIndexOf("HTTP/1.1 200 OK") + 17) << TrashOutcome{{u"a"_s, u"b"_s}, {u"c"_s}, false};
    QTest::addRow("cut short inside the closing delimiter")
        << whole.chopped(6) << TrashOutcome{{u"a"_s, u"b"_s}, {u"c"_s}, false};
    QTest::addRow("not UTF-8") << answer({"200 OK", "200 OK", "200 OK"}) + "\xff\xfe" << TrashOutcome{{}, abc, false};
    QTest::addRow("empty") << QByteArray() << TrashOutcome{{}, abc, false};
}

void TestGmailBatchRequest::readsTrashAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(TrashOutcome, expected);

    const TrashOutcome outcome =
        GmailBatchRequest::parseGmailBatchTrashResponse(batchAnswer(data), {u"a"_s, u"b"_s, u"c"_s});

    QCOMPARE(outcome.succeeded, expected.succeeded);
    QCOMPARE(outcome.failed, expected.failed);
    QCOMPARE(outcome.hasAuthError, expected.hasAuthError);
}

void TestGmailBatchRequest::splitsAtTheDeclaredBoundaryOnly_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QStringList>("succeeded");

    const QList<QByteArray> okGoneRefused{"200 OK", "404 Not Found", "401 Unauthorized"};
    const QStringList ab{u"a"_s, u"b"_s};
    QTest::addRow("boundary of another shape") << answer(okGoneRefused, {}, "=_Part_0_1234.5678")
                                               << QByteArray("multipart/mixed; boundary==_Part_0_1234.5678") << ab;
    QTest::addRow("quoted boundary with a blank")
        << answer(okGoneRefused, {}, "answer 7") << QByteArray(R"(multipart/mixed; boundary="answer 7")") << ab;
    QTest::addRow("boundary among other parameters")
        << answer(okGoneRefused, {}, "b1") << QByteArray("Multipart/Mixed; charset=UTF-8; BOUNDARY=b1") << ab;
    QTest::addRow("delimiters with padding and a preamble")
        << "This is a multi-part message.\r\n"
               + answer(okGoneRefused)
                     .replace("\r\n--" + answerBoundary + "\r\n", "\r\n--" + answerBoundary + " \t\r\n")
        << "multipart/mixed; boundary=" + answerBoundary << ab;
    QTest::addRow("another boundary than declared")
        << answer(okGoneRefused) << QByteArray("multipart/mixed; boundary=batch_other") << QStringList();
    QTest::addRow("no boundary declared") << answer(okGoneRefused) << QByteArray("multipart/mixed") << QStringList();
    QTest::addRow("no content type") << answer(okGoneRefused) << QByteArray() << QStringList();
}

void TestGmailBatchRequest::splitsAtTheDeclaredBoundaryOnly()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, contentType);
    QFETCH(QStringList, succeeded);
    const QStringList abc{u"a"_s, u"b"_s, u"c"_s};

    const TrashOutcome outcome = GmailBatchRequest::parseGmailBatchTrashResponse(batchAnswer(data, contentType), abc);

    QCOMPARE(outcome.succeeded, succeeded);
    QCOMPARE(outcome.hasAuthError, !succeeded.isEmpty());
    QCOMPARE(outcome.succeeded.size() + outcome.failed.size(), abc.size());
}

QM_TEST_MAIN(TestGmailBatchRequest)

} // namespace tst_gmailbatchrequest
#include "tst_gmailbatchrequest.moc"
