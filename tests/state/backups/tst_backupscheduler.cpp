/*
 * Runs BackupScheduler on a settable clock in a fixed time zone, with its waits held until a test
 * releases them. Starting it arms the next local midnight, checks for a missed backup, and then
 * waits in short steps that compare the clock with the due time. The tests therefore wait for a
 * pending sleep to know that the start-up check is over, and move the clock before releasing it.
 * They also cover the guard that stops a scheduled backup when the store is empty but the mail
 * cache is not.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "backup/BackupRig.h"
#include "fakes/SteppingSleeper.h"
#include "log/LogCapture.h"
#include "state/MailSamples.h"

#include "state/backups/BackupScheduler.h"
#include "state/mail/MailState.h"
#include "store/StoreFixture.h"

namespace tst_backupscheduler {

using namespace qm;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A fixed zone with summer time makes the results independent of the machine's own zone and
// supplies the 23-hour and 25-hour days below.
const QTimeZone berlin("Europe/Berlin");

QDateTime local(QDate date, QTime time)
{
    return QDateTime(date, time, berlin);
}

// Loads the manifest anew on each call, so it can be polled while a backup is still being made.
// Counting by type keeps the manual backups of the set-up apart from the scheduler's daily ones.
qsizetype backupsOf(const test::BackupRig& rig, BackupType type)
{
    qsizetype count = 0;
    for (const BackupMetadata& backup : rig.manager.loadManifest().backups)
        count += backup.type == type ? 1 : 0;
    return count;
}

// A scheduler over a backup rig, on the rig's clock, its waits held until
// the test releases them.
struct SchedulerRig
{
    SchedulerRig()
        : scheduler(*backups.service, backups.accounts.state(),
                    BackupScheduler::Options{backups.accounts.clock.clock(), waits.sleeper(), berlin})
    {
    }
    ~SchedulerRig()
    {
        // Stopping ends the loop's waits but not a backup that has already begun, so the
        // destructor then waits up to two minutes for that to finish.
        scheduler.stop();
        // A catch-up backup under way would come back to a scheduler and
        // services that are gone.
        QVERIFY(QTest::qWaitFor([this] { return !scheduler.hasRunInFlight(); }, 120'000));
    }

    void setNow(const QDateTime& at) { backups.accounts.clock.set(at); }
    // Replaces the cached mail and leaves the store alone, which is how a test makes the two
    // disagree. A count of 0 empties the cache.
    void cacheMail(int count)
    {
        QHash<EmailKey, Email> cached;
        for (int i = 0; i < count; ++i) {
            const Email email = test::StoreFixture::email(u"c%1"_s.arg(i), test::sampleAccountId(u"A"_s));
            cached.insert(email.key(), email);
        }
        backups.accounts.state().mail()->setCategorizedEmails(cached);
    }

    test::BackupRig backups;
    test::SteppingSleeper waits;
    // Declared last because it is built from the two members above and has to be destroyed before
    // them.
    BackupScheduler scheduler;
};

} // namespace

class TestBackupScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void armsForTheNextLocalMidnight_data();
    void armsForTheNextLocalMidnight();
    void secondStartOnlyLogsAndStopClears();
    void catchesUpAMissedNight_data();
    void catchesUpAMissedNight();
    void emptyStoreGuard_data();
    void emptyStoreGuard();
    void backsUpWhenTheClockJumpsPastMidnight();
    void manualBackupIsNeverGuarded();
};

void TestBackupScheduler::armsForTheNextLocalMidnight_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<std::chrono::milliseconds>("firstWait");
    // The time left is shorter than the usual 60-second step, so the wait is cut to 500 ms. In
    // hours that is about 0.00014, logged as 0.00.
    QTest::newRow("half a second before midnight")
        << local(QDate(2025, 6, 15), QTime(23, 59, 59, 500)) << local(QDate(2025, 6, 16), QTime(0, 0)) << u"0.00"_s
        << std::chrono::milliseconds(500);
    // At midnight exactly, the next backup is a day away and not due now; otherwise the loop would
    // arm itself for the present moment.
    QTest::newRow("at midnight: a whole day")
        << local(QDate(2025, 6, 16), QTime(0, 0)) << local(QDate(2025, 6, 17), QTime(0, 0)) << u"24.00"_s
        << std::chrono::milliseconds(60s);
    // Clocks go forward during this day. Adding 24 hours to its midnight would give 01:00 on 31
    // March, so the due time has to come from the calendar date.
    QTest::newRow("the 23-hour day") << local(QDate(2025, 3, 30), QTime(0, 0)) << local(QDate(2025, 3, 31), QTime(0, 0))
                                     << u"23.00"_s << std::chrono::milliseconds(60s);
    // Clocks go back during this day, and 24 hours after its midnight it is only 23:00 on the same
    // date.
    QTest::newRow("the 25-hour day") << local(QDate(2025, 10, 26), QTime(0, 0))
                                     << local(QDate(2025, 10, 27), QTime(0, 0)) << u"25.00"_s
                                     << std::chrono::milliseconds(60s);
}

void TestBackupScheduler::armsForTheNextLocalMidnight()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, next);
    QFETCH(QString, hours);
    QFETCH(std::chrono::milliseconds, firstWait);
    SchedulerRig rig;
    rig.setNow(now);
    const test::LogCapture log;

    rig.scheduler.start();

    QVERIFY(rig.scheduler.isSchedulerRunning());
    // The due time is already set when start() returns, so unlike the wait further down it needs
    // no polling.
    QCOMPARE(rig.scheduler.nextScheduledBackup(), next);
    const QStringList lines = log.messagesStartingWith(u"Backup scheduled for: "_s);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.constFirst().endsWith(u"(in "_s + hours + u" hours)"_s), qPrintable(lines.constFirst()));
    // The loop waits once the missed-backup check has looked at the store.
    QTRY_COMPARE(rig.waits.pending(), QList<std::chrono::milliseconds>{firstWait});
    QVERIFY(log.contains(u"general"_s, u"No previous backups found"_s));
}

void TestBackupScheduler::secondStartOnlyLogsAndStopClears()
{
    SchedulerRig rig;
    rig.setNow(local(QDate(2025, 6, 15), QTime(20, 0)));
    rig.scheduler.start();
    QTRY_COMPARE(rig.waits.pending().size(), 1);
    const test::LogCapture log;

    rig.scheduler.start();

    QVERIFY(log.contains(u"general"_s, u"Backup scheduler already running, skipping start"_s));
    // A second loop would show up as a second pending wait.
    QCOMPARE(rig.waits.pending().size(), 1);
    rig.scheduler.stop();
    QVERIFY(!rig.scheduler.isSchedulerRunning());
    QVERIFY(!rig.scheduler.nextScheduledBackup());
    // The held wait goes away some time after stop() has returned, so this is polled, while the
    // two checks above hold at once.
    QTRY_VERIFY(rig.waits.pending().isEmpty());
}

void TestBackupScheduler::catchesUpAMissedNight_data()
{
    // An age of -1: no backup was ever made.
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("catchesUp");
    // The limit is strict: 86460 seconds since the last backup trigger a catch-up, while exactly
    // 86400 in the next row do not.
    QTest::newRow("24 hours and a minute") << qint64(24 * 3600 + 60) << 2 << true;
    QTest::newRow("exactly 24 hours") << qint64(24 * 3600) << 2 << false;
    QTest::newRow("never, with mail stored") << qint64(-1) << 2 << true;
    // Without stored mail there is nothing to catch up on, even though no backup exists.
    QTest::newRow("never, nothing stored") << qint64(-1) << 0 << false;
}

void TestBackupScheduler::catchesUpAMissedNight()
{
    QFETCH(qint64, ageSeconds);
    QFETCH(int, stored);
    QFETCH(bool, catchesUp);
    SchedulerRig rig;
    if (stored > 0)
        rig.backups.addMail(stored);
    const QDateTime now = local(QDate(2025, 6, 15), QTime(15, 0));
    // To get a backup of a given age, the clock is set back, a backup is made and the clock is
    // moved on again. For 86460 seconds that means 14:59 on 14 June, seen from 15:00 the next day.
    // It is a manual one, so a daily backup found later can only be the catch-up.
    if (ageSeconds >= 0) {
        rig.setNow(now.addSecs(-ageSeconds));
        (void)test::waitForTask(rig.backups.service->createBackup(BackupType::manual, false));
    }
    rig.setNow(now);
    const test::LogCapture log;

    rig.scheduler.start();

    // The loop waits for midnight once the check is done.
    QTRY_COMPARE(rig.waits.pending().size(), 1);
    QCOMPARE(backupsOf(rig.backups, BackupType::daily), catchesUp ? 1 : 0);
    QCOMPARE(log.messagesStartingWith(u"Missed backup detected"_s).size(), catchesUp ? 1 : 0);
    // With no earlier backup and nothing stored, neither this line nor the missed-backup line is
    // logged.
    QCOMPARE(log.messagesStartingWith(u"Backup schedule up to date"_s).size(), !catchesUp && ageSeconds >= 0 ? 1 : 0);
    // The backup made through the service during set-up does not count here; the date is set by
    // the scheduler's own run.
    QCOMPARE(rig.scheduler.lastScheduledBackupDate().has_value(), catchesUp);
}

void TestBackupScheduler::emptyStoreGuard_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("cached");
    QTest::addColumn<bool>("backsUp");
    QTest::newRow("empty store, mail in the cache") << 0 << 5 << false;
    // An empty store alone does not block the backup. The guard needs cached mail as evidence that
    // something is missing.
    QTest::newRow("both empty") << 0 << 0 << true;
    QTest::newRow("mail in both") << 3 << 5 << true;
}

void TestBackupScheduler::emptyStoreGuard()
{
    QFETCH(int, stored);
    QFETCH(int, cached);
    QFETCH(bool, backsUp);
    SchedulerRig rig;
    if (stored > 0)
        rig.backups.addMail(stored);
    rig.cacheMail(cached);
    const test::LogCapture log;

    test::waitForTask(rig.scheduler.performScheduledBackup());

    QCOMPARE(backupsOf(rig.backups, BackupType::daily), backsUp ? 1 : 0);
    // The count in the text is that of the cached mail, so it has to match the 5 in the one row
    // that is blocked.
    const QString reason =
        u"Automatic backup was skipped because your database contains no emails while 5 emails exist in the local "
        u"cache. This can happen after a database recovery. Please verify your data in the app before creating a "
        u"backup."_s;
    QCOMPARE(rig.scheduler.backupBlockedReason(), backsUp ? std::nullopt : std::optional<QString>(reason));
    QCOMPARE(log.contains(u"general"_s, reason, LogLevel::error), !backsUp);
    QCOMPARE(log.contains(u"general"_s, u"Scheduled backup completed successfully"_s), backsUp);

    // The next run whose guard passes clears the reason.
    rig.cacheMail(0);
    // With the cache empty the guard passes in all rows, even in the first, where the store is
    // still empty.
    test::waitForTask(rig.scheduler.performScheduledBackup());
    QVERIFY(!rig.scheduler.backupBlockedReason());
}

void TestBackupScheduler::backsUpWhenTheClockJumpsPastMidnight()
{
    SchedulerRig rig;
    rig.backups.addMail(2);
    // One hour before the scheduler starts, so that the start-up check finds a recent backup and
    // the daily one counted below can only come from passing midnight.
    rig.setNow(local(QDate(2025, 6, 15), QTime(21, 0)));
    (void)test::waitForTask(rig.backups.service->createBackup(BackupType::manual, false));
    rig.setNow(local(QDate(2025, 6, 15), QTime(22, 0)));
    rig.scheduler.start();
    // Midnight is two hours off, yet the loop sleeps for 60 seconds only. These short steps are
    // what let it notice a clock that has jumped.
    QTRY_COMPARE(rig.waits.pending(), QList<std::chrono::milliseconds>{std::chrono::milliseconds(60s)});

    // The machine slept through midnight: the monotonic wait knows nothing of it.
    rig.setNow(local(QDate(2025, 6, 16), QTime(0, 0, 30)));
    QVERIFY(rig.waits.release(60s));

    QTRY_COMPARE(backupsOf(rig.backups, BackupType::daily), 1);
    // The next due time is the following midnight and not 24 hours after the late run, so a delay
    // of 30 seconds does not carry over to later nights.
    QTRY_COMPARE(rig.scheduler.nextScheduledBackup(), local(QDate(2025, 6, 17), QTime(0, 0)));
    QCOMPARE(rig.scheduler.lastScheduledBackupDate(), local(QDate(2025, 6, 16), QTime(0, 0, 30)));
    // The loop is waiting again, which shows that the late run has ended and the schedule goes on.
    QTRY_COMPARE(rig.waits.pending().size(), 1);
}

void TestBackupScheduler::manualBackupIsNeverGuarded()
{
    SchedulerRig rig;
    // Cached mail over an empty store is the very state that blocks a scheduled backup. The manual
    // one goes through, with 0 emails in it, and leaves no blocked reason.
    rig.cacheMail(5);

    const BackupMetadata made = test::waitForTask(rig.scheduler.triggerManualBackup());

    QCOMPARE(made.type, BackupType::manual);
    QCOMPARE(made.emailCount, 0);
    // A manual backup made through the scheduler sets this date too, despite the member's name.
    QCOMPARE(rig.scheduler.lastScheduledBackupDate(), rig.backups.accounts.clock.now());
    QVERIFY(!rig.scheduler.backupBlockedReason());
}

QM_TEST_MAIN(TestBackupScheduler)

} // namespace tst_backupscheduler
#include "tst_backupscheduler.moc"
