#pragma once

#include "core/Clock.h"
#include "platform/CancelToken.h"
#include "platform/Sleeper.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <optional>

namespace qm {

class AppState;
class BackupService;
struct BackupMetadata;

// The nightly backup: once started it waits for the next local midnight,
// makes a daily backup (unless the store is empty while mail is cached in
// memory), applies the retention policy and waits for the following
// midnight. Starting also catches up a last backup more than 24 hours old,
// and makes the first backup of a store that holds mail but has none.
//
// The wait looks at the wall clock at least once a minute: a monotonic timer
// stands still while the machine sleeps, and a clock set forward past
// midnight must still start the night's backup. Main thread.
class BackupScheduler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QDateTime nextScheduledBackup READ nextScheduledBackupDate NOTIFY stateChanged)
    Q_PROPERTY(bool isSchedulerRunning READ isSchedulerRunning NOTIFY stateChanged)
    Q_PROPERTY(QDateTime lastScheduledBackupDate READ lastScheduledBackupDateValue NOTIFY stateChanged)
    Q_PROPERTY(QString backupBlockedReason READ backupBlockedReasonText NOTIFY stateChanged)

public:
    static constexpr std::chrono::seconds wallClockCheck{60};

    struct Options
    {
        Clock clock;
        Sleeper sleeper;
        // Whose midnight counts.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    BackupScheduler(BackupService& backups, AppState& state, Options options, QObject* parent = nullptr);
    ~BackupScheduler() override;

    // Arms the scheduler; a second start while it runs only logs.
    void start();
    void stop();

    // One automatic backup run; never throws.
    [[nodiscard]] QCoro::Task<void> performScheduledBackup();
    // A manual backup (no empty-store guard, no retention). Throws what the
    // creation throws.
    [[nodiscard]] QCoro::Task<BackupMetadata> triggerManualBackup();

    [[nodiscard]] const std::optional<QDateTime>& nextScheduledBackup() const { return m_nextScheduledBackup; }
    [[nodiscard]] bool isSchedulerRunning() const { return m_isSchedulerRunning; }
    // Whether a run that `start()` began is still on its way: after `stop()`
    // it ends once the check or backup under way is done. Whoever destroys
    // the scheduler, or the services it uses, waits for it to end first.
    [[nodiscard]] bool hasRunInFlight() const { return m_runsInFlight > 0; }
    [[nodiscard]] const std::optional<QDateTime>& lastScheduledBackupDate() const { return m_lastScheduledBackupDate; }
    [[nodiscard]] const std::optional<QString>& backupBlockedReason() const { return m_backupBlockedReason; }

Q_SIGNALS:
    void stateChanged();

private:
    [[nodiscard]] QDateTime nextScheduledBackupDate() const { return m_nextScheduledBackup.value_or(QDateTime()); }
    [[nodiscard]] QDateTime lastScheduledBackupDateValue() const
    {
        return m_lastScheduledBackupDate.value_or(QDateTime());
    }
    [[nodiscard]] QString backupBlockedReasonText() const { return m_backupBlockedReason.value_or(QString()); }

    // Sets the next midnight; false when there is none to be had.
    bool arm();
    [[nodiscard]] QCoro::Task<void> run(CancelToken cancel);
    [[nodiscard]] QCoro::Task<void> checkMissedBackups();
    [[nodiscard]] QCoro::Task<void> backUpStoredMailNeverBackedUp();
    [[nodiscard]] QString formatted(const QDateTime& at) const;

    BackupService& m_backups;
    AppState& m_state;
    Options m_options;
    CancelToken m_cancel;
    std::optional<QDateTime> m_nextScheduledBackup;
    bool m_isSchedulerRunning = false;
    int m_runsInFlight = 0;
    std::optional<QDateTime> m_lastScheduledBackupDate;
    std::optional<QString> m_backupBlockedReason;
};

} // namespace qm
