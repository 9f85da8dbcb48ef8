/*
 * Runs a detached loop that sleeps until the next midnight, backs up, arms the following midnight
 * and checks for a missed backup. Starting runs that same check before the first wait. The loop is
 * steered by a cancel token and by the next backup time, both of which `stop()` acts on. Failures
 * inside a backup are logged and leave the loop running, whereas a manual backup passes them to
 * its caller.
 */
#include "state/backups/BackupScheduler.h"

#include "core/AppLogger.h"
#include "core/ByteCountText.h"
#include "core/CountText.h"
#include "models/BackupMetadata.h"
#include "platform/CancellationError.h"
#include "services/backup/BackupManager.h"
#include "state/AppState.h"
#include "state/backups/BackupService.h"
#include "state/mail/MailState.h"

#include <QLocale>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

BackupScheduler::BackupScheduler(BackupService& backups, AppState& state, Options options, QObject* parent)
    : QObject(parent)
    , m_backups(backups)
    , m_state(state)
    , m_options(std::move(options))
{
}

BackupScheduler::~BackupScheduler()
{
    // This signals the run but does not wait for it, which is why the owner has to see
    // `hasRunInFlight()` turn false first.
    m_cancel.cancel();
}

QString BackupScheduler::formatted(const QDateTime& at) const
{
    return QLocale::system().toString(at.toTimeZone(m_options.timeZone), QLocale::ShortFormat);
}

void BackupScheduler::start()
{
    if (m_isSchedulerRunning) {
        AppLogger::general().info(u"Backup scheduler already running, skipping start"_s);
        return;
    }
    // Cancels the token of an earlier run that may still be finishing, so it cannot carry on with
    // the schedule armed next.
    stop();
    if (!arm())
        return;
    // A cancelled token cannot serve the new run. The run gets its token as an argument, so
    // replacing the member later does not revive an older run.
    m_cancel = CancelToken();
    // Detached: it ends with `stop()` or with this object.
    [[maybe_unused]] QCoro::Task<void> running = run(m_cancel);
}

void BackupScheduler::stop()
{
    m_cancel.cancel();
    // The loop also tests this value, so clearing it ends the waiting as well.
    m_nextScheduledBackup.reset();
    m_isSchedulerRunning = false;
    Q_EMIT stateChanged();
    AppLogger::general().info(u"Backup scheduler stopped"_s);
}

bool BackupScheduler::arm()
{
    const QDateTime now = m_options.clock.now();
    // The date is taken in the configured zone, since the same instant can fall on another day
    // elsewhere. At 23:30 on 9 May the result is the start of 10 May, logged as 0.50 hours away.
    // `startOfDay` gives the first moment that exists on that date, which is not 00:00 where a
    // clock change skips it.
    const QDate today = now.toTimeZone(m_options.timeZone).date();
    // Calendar arithmetic: a day with a daylight-saving change is 23 or 25
    // hours long.
    const QDateTime midnight = today.addDays(1).startOfDay(m_options.timeZone);
    if (!midnight.isValid()) {
        AppLogger::general().error(u"Failed to calculate next midnight for backup scheduling"_s);
        return false;
    }
    m_nextScheduledBackup = midnight;
    m_isSchedulerRunning = true;
    Q_EMIT stateChanged();
    const double hours = double(now.msecsTo(midnight)) / 3'600'000.0;
    AppLogger::general().info(u"Backup scheduled for: %1 (in %2 hours)"_s, pub(formatted(midnight)),
                              pub(QString::number(hours, 'f', 2)));
    return true;
}

QCoro::Task<void> BackupScheduler::run(CancelToken cancel)
{
    const QPointer<BackupScheduler> self(this);
    // A counter rather than a flag, because a `stop()` followed by `start()` can leave the old run
    // finishing while the new one is under way.
    ++m_runsInFlight;
    try {
        QCoro::Task<void> catchingUp = checkMissedBackups();
        co_await catchingUp;
        // `self` is tested first because the next backup time is a member and may be gone after an
        // await; `cancel` belongs to this coroutine.
        while (self && !cancel.isCancelled() && m_nextScheduledBackup) {
            const qint64 remaining = m_options.clock.now().msecsTo(*m_nextScheduledBackup);
            if (remaining > 0) {
                // With 90 seconds left this sleeps 60, reads the clock again and sleeps the
                // remaining 30. Once the remainder is zero or negative, the backup starts.
                const auto wait =
                    std::min<std::chrono::milliseconds>(std::chrono::milliseconds(remaining), wallClockCheck);
                QCoro::Task<void> waiting = m_options.sleeper.sleep(wait, cancel);
                co_await waiting;
                continue;
            }
            QCoro::Task<void> backingUp = performScheduledBackup();
            co_await backingUp;
            // The next midnight is worked out from the present time, so a machine that slept
            // through three midnights makes one backup for them, not three.
            if (!self || cancel.isCancelled() || !arm())
                break;
            // After a successful backup this normally just logs. If the night's backup failed, it
            // gives a second try at once when the last recorded backup is more than 24 hours old
            // or there is none.
            QCoro::Task<void> checking = checkMissedBackups();
            co_await checking;
        }
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Backup scheduler stopped unexpectedly: %1"_s, pub(errorDescription(error)));
    }
    if (self)
        --m_runsInFlight;
}

QCoro::Task<void> BackupScheduler::checkMissedBackups()
{
    BackupManifest manifest;
    try {
        manifest = m_backups.backupManager().loadManifest();
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to check missed backups: %1"_s, pub(errorDescription(error)));
        co_return;
    }
    if (!manifest.lastBackupDate) {
        AppLogger::general().info(u"No previous backups found"_s);
        QCoro::Task<void> catchingUp = backUpStoredMailNeverBackedUp();
        co_await catchingUp;
        co_return;
    }
    // Exactly 24 hours still counts as up to date, while 30 hours triggers a backup. A last backup
    // dated in the future gives a negative number and also counts as up to date.
    const double hours = double(manifest.lastBackupDate->msecsTo(m_options.clock.now())) / 3'600'000.0;
    if (hours > 24.0) {
        AppLogger::general().info(u"Missed backup detected (last: %1). Creating backup now."_s,
                                  pub(formatted(*manifest.lastBackupDate)));
        QCoro::Task<void> backingUp = performScheduledBackup();
        co_await backingUp;
        co_return;
    }
    AppLogger::general().info(u"Backup schedule up to date (last: %1)"_s, pub(formatted(*manifest.lastBackupDate)));
}

// Mail that was never backed up is the most overdue backup of all: waiting
// for the first midnight would leave a user who quits every evening without
// any.
QCoro::Task<void> BackupScheduler::backUpStoredMailNeverBackedUp()
{
    qint64 stored = 0;
    try {
        QCoro::Task<qint64> counting = m_backups.countEmailsForSanityCheck();
        stored = co_await counting;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to check missed backups: %1"_s, pub(errorDescription(error)));
        co_return;
    }
    // An empty store has nothing to catch up on; the midnight run will look again.
    if (stored == 0)
        co_return;
    AppLogger::general().info(u"Missed backup detected (no backup yet of %1 stored emails). Creating backup now."_s,
                              stored);
    QCoro::Task<void> backingUp = performScheduledBackup();
    co_await backingUp;
}

// Reached at midnight and also from both catch-up paths, so it can run at any hour. It goes on
// using members after each await, so the scheduler must outlive it.
QCoro::Task<void> BackupScheduler::performScheduledBackup()
{
    AppLogger::general().info(u"Starting scheduled backup at midnight"_s);
    qint64 stored = 0;
    try {
        QCoro::Task<qint64> counting = m_backups.countEmailsForSanityCheck();
        stored = co_await counting;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Automatic backup failed: %1"_s, pub(errorDescription(error)));
        co_return;
    }
    // An empty store alone does not block the backup: 0 stored and 0 cached goes ahead, while 0
    // stored and 5 cached is refused. Backing up in the second case would record an empty database
    // as the latest good state.
    const qsizetype cached = m_state.mail()->categorizedEmails().size();
    if (stored == 0 && cached > 0) {
        const QString reason = u"Automatic backup was skipped because your database contains no emails while "_s
                               + countText(cached, u"email", u"emails") + countNoun(cached, u" exists", u" exist")
                               + u" in the local cache. This can happen after a database recovery. "
                                 u"Please verify your data in the app before creating a backup."_s;
        AppLogger::general().error(u"%1"_s, pub(reason));
        m_backupBlockedReason = reason;
        Q_EMIT stateChanged();
        co_return;
    }
    // A refusal stays visible until a later automatic run gets past the guard. It is cleared
    // before the backup is tried, so a failure further down does not leave the old reason showing.
    m_backupBlockedReason.reset();
    Q_EMIT stateChanged();

    BackupMetadata backup;
    try {
        QCoro::Task<BackupMetadata> creating = m_backups.createBackup(BackupType::daily, false);
        backup = co_await creating;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Automatic backup failed: %1"_s, pub(errorDescription(error)));
        co_return;
    }
    AppLogger::general().info(u"Automatic backup created: %1 (%2)"_s, pub(backup.filename),
                              fileStyleByteCount(backup.fileSize));
    // Old backups are thinned out after the new one exists, never when its creation failed. An
    // error here is logged and the run still counts as completed, since the backup itself was
    // made.
    try {
        m_backups.backupManager().applyRetentionPolicy();
        AppLogger::general().info(u"Retention policy applied successfully"_s);
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to apply retention policy: %1"_s, pub(errorDescription(error)));
    }
    // Set when a backup was created, so a refused or failed run leaves the previous date standing.
    m_lastScheduledBackupDate = m_options.clock.now();
    Q_EMIT stateChanged();
    AppLogger::general().info(u"Scheduled backup completed successfully"_s);
}

QCoro::Task<BackupMetadata> BackupScheduler::triggerManualBackup()
{
    AppLogger::general().info(u"Manual backup triggered by user"_s);
    QCoro::Task<BackupMetadata> creating = m_backups.createBackup(BackupType::manual, false);
    // A failure leaves through this await, so neither the date below nor the signal changes. The
    // manual backup updates the same date as the automatic one, but leaves a blocked reason in
    // place.
    const BackupMetadata backup = co_await creating;
    AppLogger::general().info(u"Manual backup created: %1 (%2)"_s, pub(backup.filename),
                              fileStyleByteCount(backup.fileSize));
    m_lastScheduledBackupDate = m_options.clock.now();
    Q_EMIT stateChanged();
    co_return backup;
}

} // namespace qm
