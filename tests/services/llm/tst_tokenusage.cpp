#include "TestMain.h"

#include "core/JsonDecodeError.h"
#include "services/llm/TokenUsage.h"
#include "services/llm/TokenUsageTracker.h"

#include <QJsonDocument>

namespace tst_tokenusage {

using namespace qm;
using namespace Qt::StringLiterals;

class TestTokenUsage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAUsageBlock_data();
    void readsAUsageBlock();
    void trackerAddsPromptAndCompletion();
    void codesItsJsonForm();
};

void TestTokenUsage::readsAUsageBlock_data()
{
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<TokenUsage>("expected");
    QTest::addColumn<double>("cost");
    QTest::addRow("no total") << QByteArray(R"({"promptTokenCount":1000,"candidatesTokenCount":200})")
                              << TokenUsage{1000, 200, 1200} << 0.000135;
    QTest::addRow("reported total kept")
        << QByteArray(R"({"promptTokenCount":1000,"candidatesTokenCount":200,"totalTokenCount":1500})")
        << TokenUsage{1000, 200, 1500} << 0.000135;
    QTest::addRow("unreadable entries are 0")
        << QByteArray(R"({"promptTokenCount":"12","candidatesTokenCount":2.5})") << TokenUsage{0, 0, 0} << 0.0;
    QTest::addRow("empty block") << QByteArray("{}") << TokenUsage{0, 0, 0} << 0.0;
}

void TestTokenUsage::readsAUsageBlock()
{
    QFETCH(QByteArray, metadata);
    QFETCH(TokenUsage, expected);
    QFETCH(double, cost);
    const TokenUsage usage = TokenUsage::fromUsageMetadata(QJsonDocument::fromJson(metadata).object());
    QCOMPARE(usage, expected);
    QCOMPARE(QString::asprintf("%.6f", usage.estimatedCost()), QString::asprintf("%.6f", cost));
}

void TestTokenUsage::trackerAddsPromptAndCompletion()
{
    TokenUsageTracker tracker;
    tracker.record({1000, 200, 1500});
    tracker.record({10, 5, 0});
    QCOMPARE(tracker.sessionUsage(), (TokenUsage{1010, 205, 1215}));
    QCOMPARE(tracker.totalUsage(), (TokenUsage{1010, 205, 1215}));
}

void TestTokenUsage::codesItsJsonForm()
{
    const TokenUsage usage{3, 4, 9};
    QCOMPARE(usage.toJson(), (QJsonObject{{u"promptTokens"_s, 3}, {u"completionTokens"_s, 4}, {u"totalTokens"_s, 9}}));
    QCOMPARE(TokenUsage::fromJson(usage.toJson()), usage);
    QVERIFY_THROWS_EXCEPTION(
        JsonDecodeError, (void)TokenUsage::fromJson(QJsonObject{{u"promptTokens"_s, 3}, {u"completionTokens"_s, 4}}));
}

QM_TEST_MAIN(TestTokenUsage)

} // namespace tst_tokenusage
#include "tst_tokenusage.moc"
