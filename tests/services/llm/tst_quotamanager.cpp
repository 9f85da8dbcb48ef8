/*
 * Checks how a monthly call allowance is reserved, refused, given back and rolled over, first on
 * QuotaManager alone, then through GeminiQuotaService, which mirrors limit, count and reset date
 * into a SettingsStore. Time comes from a ManualClock, so a month turns only where a test picks
 * the dates for it. Where a test prepares stored values, it calls loadSettings after writing them,
 * because the service works from its own copies. The last test closes a settings file and reads it
 * back through a second store.
 */
#include "TestMain.h"

#include "ManualClock.h"

#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/QuotaManager.h"

#include <QTemporaryDir>

namespace tst_quotamanager {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Local time: months are the user's calendar months.
QDateTime local(int year, int month, int day, int hour = 9)
{
    // Callers leave the hour at its default, so a reset date and a clock on the same day are the
    // same instant.
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds.
class TestQuotaManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reservesUntilTheLimitAndReleases();
    void rollsOverByCalendarMonths_data();
    void rollsOverByCalendarMonths();
    void unreadableResetDateStartsTheMonthNow();
    void savesGrantedReservationsAndReleasesOnly();
    void loadsStoredValuesWithDefaults();
    void changedLimitCountsAtOnce();
    void changedCountAndResetDateCountAtOnce();
    void savedCountsAreOnDiskOnceTheSettingsClose();
};

void TestQuotaManager::reservesUntilTheLimitAndReleases()
{
    ManualClock clock(local(2025, 3, 10));
    // Limit 3 with 2 already used leaves one unit, and the reset on 1 April is still ahead, so no
    // rollover interferes.
    QuotaManager quota(3, 2, local(2025, 4, 1), clock.clock());
    const QuotaManager::Reservation granted = quota.tryReserveQuota();
    QVERIFY(granted.success);
    QCOMPARE(granted.used, 3);
    QCOMPARE(granted.resetDate, local(2025, 4, 1));
    // A refusal reports the unchanged count, 3, and not the 4 that was asked for.
    const QuotaManager::Reservation refused = quota.tryReserveQuota();
    QVERIFY(!refused.success);
    QCOMPARE(refused.used, 3);

    quota.releaseQuota();
    const QuotaManager::Status status = quota.getStatus();
    QCOMPARE(status.used, 2);
    QCOMPARE(status.total, 3);
    QCOMPARE(status.remaining, 1);
    // Five releases against a count of 2 must stop at 0; a negative count would grant extra calls
    // later.
    for (int i = 0; i < 5; ++i)
        quota.releaseQuota();
    QCOMPARE(quota.getStatus().used, 0);

    // A limit of 0 refuses even the first call.
    QuotaManager none(0, 0, local(2025, 4, 1), clock.clock());
    QVERIFY(!none.tryReserveQuota().success);
    // With 7 used of 3, the remainder is held at 0 instead of becoming -4.
    QuotaManager over(3, 7, local(2025, 4, 1), clock.clock());
    QCOMPARE(over.getStatus().remaining, 0);
}

void TestQuotaManager::rollsOverByCalendarMonths_data()
{
    QTest::addColumn<QDateTime>("resetDate");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("nextReset");
    // February has no 31st, so the new date falls on its last day: 28 in 2025, 29 in 2024.
    QTest::addRow("31 January to the end of February") << local(2025, 1, 31) << local(2025, 2, 5) << local(2025, 2, 28);
    QTest::addRow("leap year") << local(2024, 1, 31) << local(2024, 2, 5) << local(2024, 2, 29);
    // The day comes from the stored date, so the next reset is 28 March and not the end of March.
    QTest::addRow("end of February to 28 March") << local(2025, 2, 28) << local(2025, 3, 1) << local(2025, 3, 28);
    // A clock exactly at the reset date already counts as due.
    QTest::addRow("due to the minute") << local(2025, 3, 10) << local(2025, 3, 10) << local(2025, 4, 10);
    // Several months behind: one step straight into the future.
    QTest::addRow("10 January, today 20 May") << local(2025, 1, 10) << local(2025, 5, 20) << local(2025, 6, 10);
}

void TestQuotaManager::rollsOverByCalendarMonths()
{
    QFETCH(QDateTime, resetDate);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, nextReset);
    ManualClock clock(now);
    // The 42 used units must vanish at the first reservation, which therefore reports 1 and not
    // 43.
    QuotaManager quota(100, 42, resetDate, clock.clock());
    const QuotaManager::Reservation first = quota.tryReserveQuota();
    QCOMPARE(first.used, 1);
    QCOMPARE(first.resetDate, nextReset);
    // With the first call this makes six reservations. If the rollover ran again on each one, the
    // count would stay at 1.
    for (int i = 0; i < 5; ++i)
        (void)quota.tryReserveQuota();
    QCOMPARE(quota.getStatus().used, 6);
    QCOMPARE(quota.getStatus().resetDate, nextReset);
}

void TestQuotaManager::unreadableResetDateStartsTheMonthNow()
{
    ManualClock clock(local(2025, 3, 10));
    // A null reset date counts as due: the stored 4 is dropped and the month runs from the clock's
    // 10 March to 10 April.
    QuotaManager quota(10, 4, QDateTime(), clock.clock());
    QCOMPARE(quota.tryReserveQuota().resetDate, local(2025, 4, 10));
    QCOMPARE(quota.tryReserveQuota().used, 2);
}

void TestQuotaManager::savesGrantedReservationsAndReleasesOnly()
{
    ManualClock clock(local(2025, 3, 10));
    SettingsStore settings;
    settings.setInteger(u"geminiMonthlyQuota"_s, 3);
    settings.setInteger(u"geminiCallsThisMonth"_s, 2);
    settings.setDate(u"geminiQuotaResetDate"_s, local(2025, 4, 1));
    GeminiQuotaService quota(settings, clock.clock());
    quota.loadSettings();

    // This call is more than a question: it takes a unit, and the new count is stored at once.
    QVERIFY(quota.canMakeGeminiCall());
    QCOMPARE(settings.integer(u"geminiCallsThisMonth"_s), 3);
    QCOMPARE(quota.getGeminiQuotaUtilization(), 1.0);

    // A refused reservation changes nothing stored, not even a value written
    // there by someone else meanwhile.
    settings.setInteger(u"geminiCallsThisMonth"_s, 99);
    // The refusal rests on the service's own 3 of 3; the 99 in the store is neither read nor
    // overwritten.
    QVERIFY(!quota.canMakeGeminiCall());
    QCOMPARE(quota.geminiCallsThisMonth(), 3);
    QCOMPARE(settings.integer(u"geminiCallsThisMonth"_s), 99);

    // A release gives the unit back and saves all three keys.
    quota.releaseGeminiQuota();
    QCOMPARE(quota.geminiCallsThisMonth(), 2);
    QCOMPARE(settings.integer(u"geminiCallsThisMonth"_s), 2);
    QCOMPARE(settings.integer(u"geminiMonthlyQuota"_s), 3);
    QCOMPARE(settings.date(u"geminiQuotaResetDate"_s), local(2025, 4, 1));

    // The month turns: the copies follow the keeper.
    clock.set(local(2025, 4, 2));
    // 2 April is past the reset, so the count of 2 is dropped before this call is counted as 1,
    // and the next reset is 1 May.
    QVERIFY(quota.canMakeGeminiCall());
    QCOMPARE(quota.geminiCallsThisMonth(), 1);
    QCOMPARE(quota.geminiQuotaResetDate(), local(2025, 5, 1));
    QCOMPARE(settings.date(u"geminiQuotaResetDate"_s), local(2025, 5, 1));
}

void TestQuotaManager::loadsStoredValuesWithDefaults()
{
    ManualClock clock(local(2025, 3, 10));
    SettingsStore settings;
    GeminiQuotaService quota(settings, clock.clock());
    // Defaults apply even before loadSettings: a limit of 10000 and the clock's time at
    // construction as reset date.
    QCOMPARE(quota.geminiMonthlyQuota(), 10000);
    QCOMPARE(quota.geminiQuotaResetDate(), local(2025, 3, 10));

    // A stored limit of 0 is loaded as the default 10000, while the stored count of 12 is kept.
    settings.setInteger(u"geminiMonthlyQuota"_s, 0);
    settings.setInteger(u"geminiCallsThisMonth"_s, 12);
    // The clock moves on before loading, to show that a missing reset date keeps its first value
    // instead of following the clock.
    clock.advance(3600);
    quota.loadSettings();
    QCOMPARE(quota.geminiMonthlyQuota(), 10000);
    QCOMPARE(quota.geminiCallsThisMonth(), 12);
    QCOMPARE(quota.geminiQuotaResetDate(), local(2025, 3, 10));
    QCOMPARE(quota.getGeminiQuotaUtilization(), 0.0012);

    // On a fresh installation the first reservation starts the first month.
    QVERIFY(quota.canMakeGeminiCall());
    // The default reset date is already due, so the 12 is dropped before this call is counted.
    QCOMPARE(quota.geminiCallsThisMonth(), 1);
    QCOMPARE(quota.geminiQuotaResetDate(), local(2025, 4, 10));
}

void TestQuotaManager::changedLimitCountsAtOnce()
{
    ManualClock clock(local(2025, 3, 10));
    SettingsStore settings;
    settings.setInteger(u"geminiMonthlyQuota"_s, 2);
    settings.setInteger(u"geminiCallsThisMonth"_s, 2);
    settings.setDate(u"geminiQuotaResetDate"_s, local(2025, 4, 1));
    GeminiQuotaService quota(settings, clock.clock());
    quota.loadSettings();
    QVERIFY(!quota.canMakeGeminiCall());

    quota.setGeminiMonthlyQuota(5);
    QCOMPARE(settings.integer(u"geminiMonthlyQuota"_s), 5);
    // Raising the limit keeps the count, so this call goes from 2 to 3 of 5.
    QVERIFY(quota.canMakeGeminiCall());
    QCOMPARE(quota.geminiCallsThisMonth(), 3);

    // Unlike a stored 0 at loading, a 0 set here holds: calls are refused, and utilization is 0.0
    // instead of a division by zero.
    quota.setGeminiMonthlyQuota(0);
    QCOMPARE(quota.getGeminiQuotaUtilization(), 0.0);
    QVERIFY(!quota.canMakeGeminiCall());
}

void TestQuotaManager::changedCountAndResetDateCountAtOnce()
{
    ManualClock clock(local(2025, 3, 10));
    SettingsStore settings;
    GeminiQuotaService quota(settings, clock.clock());
    int changes = 0;
    quota.setChangeHandler([&changes] { ++changes; });
    quota.setGeminiQuotaResetDate(local(2025, 4, 1));
    for (int call = 0; call < 4; ++call)
        QVERIFY(quota.canMakeGeminiCall());

    // The usage counter was reset by hand: the keeper must not write its 4 back.
    quota.setGeminiCallsThisMonth(0);
    QCOMPARE(settings.integer(u"geminiCallsThisMonth"_s), 0);
    QVERIFY(quota.canMakeGeminiCall());
    QCOMPARE(quota.geminiCallsThisMonth(), 1);

    // A reset date that has passed starts a new month at the next reservation.
    quota.setGeminiQuotaResetDate(local(2025, 3, 1));
    // Setting a past date only stores it; the rollover waits for the next reservation, which moves
    // 1 March to 1 April.
    QCOMPARE(settings.date(u"geminiQuotaResetDate"_s), local(2025, 3, 1));
    QVERIFY(quota.canMakeGeminiCall());
    QCOMPARE(quota.geminiCallsThisMonth(), 1);
    QCOMPARE(quota.geminiQuotaResetDate(), local(2025, 4, 1));
    // Three setter calls and six granted reservations, one notification each, make 9.
    QCOMPARE(changes, 9);

    // An empty handler switches notification off, so the release below leaves the total at 9.
    quota.setChangeHandler({});
    quota.releaseGeminiQuota();
    QCOMPARE(changes, 9);
}

// Saved on a worker: what the last request counted still reaches the file.
void TestQuotaManager::savedCountsAreOnDiskOnceTheSettingsClose()
{
    QTemporaryDir folder;
    const QString path = SettingsStore::pathIn(folder.path());
    ManualClock clock(local(2025, 3, 10));
    QDateTime resetDate;
    {
        // The service is declared after the store it uses and so is destroyed first; the store
        // then closes at the end of the block, before the file is reopened.
        SettingsStore settings(path);
        GeminiQuotaService quota(settings, clock.clock());
        quota.loadSettings();
        quota.setGeminiMonthlyQuota(40);
        for (int i = 0; i < 5; ++i)
            QVERIFY(quota.canMakeGeminiCall());
        // Five reservations less one release leave the 4 expected in the file.
        quota.releaseGeminiQuota();
        resetDate = quota.geminiQuotaResetDate();
    }
    const SettingsStore reopened(path);
    QCOMPARE(reopened.integer(u"geminiMonthlyQuota"_s), 40);
    QCOMPARE(reopened.integer(u"geminiCallsThisMonth"_s), 4);
    QCOMPARE(reopened.date(u"geminiQuotaResetDate"_s), resetDate);
}

QM_TEST_MAIN(TestQuotaManager)

} // namespace tst_quotamanager
#include "tst_quotamanager.moc"
