/*
 * Checks how the limiter's batch concurrency starts, falls, grows and is remembered. A limiter
 * gets a provider name and a settings store, reads its start value under a key made from that
 * name, and writes back when a rate limit or a run of successes changes the value. Several
 * limiters over one store therefore stand for successive runs. The tests drive it through
 * record429 and recordSuccess alone, then read both the limiter and the store.
 */
#include "TestMain.h"

#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "services/llm/AdaptiveRateLimiter.h"
#include "services/llm/GeminiLLMProvider.h"

#include <QTemporaryDir>

namespace tst_adaptiveratelimiter {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The provider name goes into the key in lower case, so limiters built as “Gemini (2.5 Flash)”
// read and write exactly this entry.
const QString key = u"learnedConcurrency_gemini (2.5 flash)"_s;

void succeed(AdaptiveRateLimiter& limiter, int times)
{
    for (int i = 0; i < times; ++i)
        limiter.recordSuccess();
}

} // namespace

class TestAdaptiveRateLimiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsOptimisticAndStoresOnlyChanges();
    void startsFromTheLearnedValue_data();
    void startsFromTheLearnedValue();
    void fallsSharplyOnRateLimits_data();
    void fallsSharplyOnRateLimits();
    void growsAfterTwentyGoodBatchesInARow();
    void neverExceedsWhatThePacingServes();
    void learnedValueIsOnDiskOnceTheSettingsClose();
};

void TestAdaptiveRateLimiter::startsOptimisticAndStoresOnlyChanges()
{
    SettingsStore settings;
    AdaptiveRateLimiter limiter(u"Ollama (llama3.1:8b)"_s, settings);
    QCOMPARE(limiter.learnedConcurrencyKey(), u"learnedConcurrency_ollama (llama3.1:8b)"_s);
    // The fields are the concurrency, the successes in a row, the rate limits in a row, and
    // whether the value is learned. Without a stored value the start is 20 and does not count as
    // learned.
    QCOMPARE(limiter.getStats(), (AdaptiveRateLimiter::Stats{20, 0, 0, false}));
    succeed(limiter, 19);
    QVERIFY(settings.keys().isEmpty());

    limiter.record429();
    QCOMPARE(limiter.getStats(), (AdaptiveRateLimiter::Stats{10, 0, 1, true}));
    QCOMPARE(settings.integer(limiter.learnedConcurrencyKey()), 10);

    // The next run of the same provider starts where this one ended.
    AdaptiveRateLimiter next(u"ollama (llama3.1:8b)"_s, settings);
    QCOMPARE(next.currentConcurrency(), 10);
}

void TestAdaptiveRateLimiter::startsFromTheLearnedValue_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<int>("start");
    // A stored value is used only when positive: 80 is held to 50, while 0 and -3 give way to the
    // default of 20.
    QTest::addRow("learned") << qint64(7) << 7;
    QTest::addRow("above the bound") << qint64(80) << 50;
    QTest::addRow("zero") << qint64(0) << 20;
    QTest::addRow("negative") << qint64(-3) << 20;
}

void TestAdaptiveRateLimiter::startsFromTheLearnedValue()
{
    QFETCH(qint64, stored);
    QFETCH(int, start);
    SettingsStore settings;
    settings.setInteger(key, stored);
    AdaptiveRateLimiter limiter(u"Gemini (2.5 Flash)"_s, settings);
    QCOMPARE(limiter.currentConcurrency(), start);
    QCOMPARE(limiter.getStats().isLearned, stored > 0);
    // Starting up must not rewrite the entry: 80 stays 80 in the store although the limiter runs
    // at 50.
    QCOMPARE(settings.integer(key), stored);
}

void TestAdaptiveRateLimiter::fallsSharplyOnRateLimits_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QList<int>>("steps");
    // Each step takes off the larger of 5 and half the value rounded down, but leaves at least 1:
    // 25 loses 12 and gives 13, 7 loses 5 and gives 2, and 2 ends at 1.
    QTest::addRow("from 50") << 50 << QList<int>{25, 13, 7, 2, 1, 1};
    QTest::addRow("from 20") << 20 << QList<int>{10, 5, 1};
    QTest::addRow("12 halves") << 12 << QList<int>{6};
    QTest::addRow("11 loses 5") << 11 << QList<int>{6};
    QTest::addRow("6 floors at 1") << 6 << QList<int>{1};
}

void TestAdaptiveRateLimiter::fallsSharplyOnRateLimits()
{
    QFETCH(int, from);
    QFETCH(QList<int>, steps);
    SettingsStore settings;
    settings.setInteger(key, from);
    AdaptiveRateLimiter limiter(u"Gemini (2.5 Flash)"_s, settings);
    QList<int> seen;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        limiter.record429();
        seen.append(limiter.currentConcurrency());
    }
    QCOMPARE(seen, steps);
    QCOMPARE(limiter.consecutive429s(), steps.size());
    QCOMPARE(settings.integer(key), steps.last());
    limiter.recordSuccess();
    QCOMPARE(limiter.consecutive429s(), 0);
}

void TestAdaptiveRateLimiter::growsAfterTwentyGoodBatchesInARow()
{
    SettingsStore settings;
    AdaptiveRateLimiter limiter(u"Gemini (2.5 Flash)"_s, settings);
    succeed(limiter, 19);
    // The rate limit wipes the 19 successes counted so far, so 19 more still leave the value at
    // 10; the twentieth adds 2 and restarts the count.
    limiter.record429();
    succeed(limiter, 19);
    QCOMPARE(limiter.getStats(), (AdaptiveRateLimiter::Stats{10, 19, 0, true}));
    limiter.recordSuccess();
    QCOMPARE(limiter.getStats(), (AdaptiveRateLimiter::Stats{12, 0, 0, true}));
    QCOMPARE(settings.integer(key), 12);

    settings.setInteger(key, 49);
    AdaptiveRateLimiter nearTop(u"Gemini (2.5 Flash)"_s, settings);
    succeed(nearTop, 20);
    QCOMPARE(nearTop.currentConcurrency(), 50);
    QCOMPARE(settings.integer(key), 50);

    // At the top twenty more only restart the count: nothing is written.
    settings.setInteger(key, 80);
    AdaptiveRateLimiter atTop(u"Gemini (2.5 Flash)"_s, settings);
    succeed(atTop, 20);
    QCOMPARE(atTop.getStats(), (AdaptiveRateLimiter::Stats{50, 0, 0, true}));
    QCOMPARE(settings.integer(key), 80);
}

void TestAdaptiveRateLimiter::neverExceedsWhatThePacingServes()
{
    // Gemini lets 15 requests through per minute: a larger batch would only
    // wait behind the pacing until its requests time out.
    HttpClient http;
    const GeminiLLMProvider provider(std::make_unique<GeminiService>(http, u"key"_s));
    QCOMPARE(provider.requestsPerMinuteLimit(), 15);
    SettingsStore settings;
    AdaptiveRateLimiter fresh(provider.name(), settings, provider.requestsPerMinuteLimit());
    QCOMPARE(fresh.learnedConcurrencyKey(), key);
    QCOMPARE(fresh.currentConcurrency(), 15);
    succeed(fresh, 100);
    QCOMPARE(fresh.currentConcurrency(), 15);
    QVERIFY(!settings.contains(key));

    settings.setInteger(key, 40);
    AdaptiveRateLimiter learnedHigh(provider.name(), settings, provider.requestsPerMinuteLimit());
    QCOMPARE(learnedHigh.currentConcurrency(), 15);
    // The fall starts from the capped 15, not from the stored 40: 15 less 7 gives 8.
    learnedHigh.record429();
    QCOMPARE(learnedHigh.currentConcurrency(), 8);
}

// Written on a worker: the last change still reaches the file.
void TestAdaptiveRateLimiter::learnedValueIsOnDiskOnceTheSettingsClose()
{
    QTemporaryDir folder;
    const QString path = SettingsStore::pathIn(folder.path());
    {
        // The limiter is declared after the store it was given, so it is destroyed first. Closing
        // the store at the end of this block is what must bring the last write to the file.
        SettingsStore settings(path);
        AdaptiveRateLimiter limiter(u"Gemini (2.5 Flash)"_s, settings);
        limiter.record429();
        limiter.record429();
        // 20 falls to 10 and then 5, and twenty successes raise it to 7: three changes in quick
        // succession, of which the last must win.
        succeed(limiter, 20);
        QCOMPARE(limiter.currentConcurrency(), 7);
    }
    const SettingsStore reopened(path);
    QCOMPARE(reopened.integer(key), 7);
}

QM_TEST_MAIN(TestAdaptiveRateLimiter)

} // namespace tst_adaptiveratelimiter
#include "tst_adaptiveratelimiter.moc"
