#pragma once

#include "models/BulkOperation.h"
#include "models/DatabaseCorruption.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "models/FailingCategoryWrite.h"
#include "state/WritingRuns.h"
#include "state/accounts/PersistenceWarning.h"
#include "state/accounts/ReauthReason.h"
#include "state/sync/BackgroundSyncProgress.h"
#include "state/sync/SyncSkipInfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace qm {

// What the program is busy with and what went wrong on the way: the lock and
// recovery screens' conditions, the status-bar
// lines of background sync and re-categorisation, the bulk operations on
// offer, and the prompts waiting for the user. Nothing here is kept between
// launches. Main thread only; every setter announces only real changes.
class ProcessingState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isStartingUp READ isStartingUp WRITE setIsStartingUp NOTIFY isStartingUpChanged)
    Q_PROPERTY(bool isUnlocking READ isUnlocking WRITE setIsUnlocking NOTIFY isUnlockingChanged)
    Q_PROPERTY(std::exception_ptr unlockError READ unlockError WRITE setUnlockError NOTIFY unlockErrorChanged)
    Q_PROPERTY(int unlockRetryCount READ unlockRetryCount WRITE setUnlockRetryCount NOTIFY unlockRetryCountChanged)
    Q_PROPERTY(std::optional<qm::EmailAccount> pendingReauthAccount READ pendingReauthAccount WRITE
                   setPendingReauthAccount NOTIFY pendingReauthAccountChanged)
    Q_PROPERTY(QSet<QUuid> accountsNeedingSignIn READ accountsNeedingSignIn WRITE setAccountsNeedingSignIn NOTIFY
                   accountsNeedingSignInChanged)
    Q_PROPERTY(QSet<QUuid> accountsFailingSync READ accountsFailingSync WRITE setAccountsFailingSync NOTIFY
                   accountsFailingSyncChanged)
    Q_PROPERTY(QHash<QUuid, QList<qm::FailingCategoryWrite>> failingWrites READ failingWrites WRITE setFailingWrites
                   NOTIFY failingWritesChanged)
    Q_PROPERTY(std::optional<QString> modelProblem READ modelProblem WRITE setModelProblem NOTIFY modelProblemChanged)
    Q_PROPERTY(int undownloadableEmailCount READ undownloadableEmailCount WRITE setUndownloadableEmailCount NOTIFY
                   undownloadableEmailCountChanged)
    Q_PROPERTY(std::optional<qm::PersistenceWarning> pendingPersistenceWarning READ pendingPersistenceWarning WRITE
                   setPendingPersistenceWarning NOTIFY pendingPersistenceWarningChanged)
    Q_PROPERTY(std::optional<qm::DatabaseCorruption> databaseCorruption READ databaseCorruption WRITE
                   setDatabaseCorruption NOTIFY databaseCorruptionChanged)
    Q_PROPERTY(std::optional<QString> settingsWarning READ settingsWarning WRITE setSettingsWarning NOTIFY
                   settingsWarningChanged)
    Q_PROPERTY(
        std::optional<QString> restoreNotice READ restoreNotice WRITE setRestoreNotice NOTIFY restoreNoticeChanged)
    Q_PROPERTY(QSet<qm::EmailKey> emailsBeingReassessed READ emailsBeingReassessed WRITE setEmailsBeingReassessed NOTIFY
                   emailsBeingReassessedChanged)
    Q_PROPERTY(std::optional<qm::ProcessingState::ReassessmentProgress> reassessmentProgress READ reassessmentProgress
                   WRITE setReassessmentProgress NOTIFY reassessmentProgressChanged)
    Q_PROPERTY(QString reassessmentMessage READ reassessmentMessage WRITE setReassessmentMessage NOTIFY
                   reassessmentMessageChanged)
    Q_PROPERTY(QString backgroundSyncStatus READ backgroundSyncStatus WRITE setBackgroundSyncStatus NOTIFY
                   backgroundSyncStatusChanged)
    Q_PROPERTY(std::optional<QDateTime> lastBackgroundSync READ lastBackgroundSync WRITE setLastBackgroundSync NOTIFY
                   lastBackgroundSyncChanged)
    Q_PROPERTY(std::optional<qm::BackgroundSyncProgress> backgroundSyncProgress READ backgroundSyncProgress WRITE
                   setBackgroundSyncProgress NOTIFY backgroundSyncProgressChanged)
    Q_PROPERTY(std::optional<qm::SyncSkipInfo> lastSyncSkipInfo READ lastSyncSkipInfo WRITE setLastSyncSkipInfo NOTIFY
                   lastSyncSkipInfoChanged)
    Q_PROPERTY(
        std::optional<qm::SkipReason> importHeldBy READ importHeldBy WRITE setImportHeldBy NOTIFY importHeldByChanged)
    Q_PROPERTY(QList<qm::BulkOperation> pendingBulkOperations READ pendingBulkOperations WRITE setPendingBulkOperations
                   NOTIFY pendingBulkOperationsChanged)
    Q_PROPERTY(std::optional<qm::BulkOperation> activeBulkOperation READ activeBulkOperation WRITE
                   setActiveBulkOperation NOTIFY activeBulkOperationChanged)

public:
    // How far the background re-categorisation has come.
    struct ReassessmentProgress
    {
        int current = 0;
        int total = 0;

        friend bool operator==(const ReassessmentProgress&, const ReassessmentProgress&) = default;
    };

    explicit ProcessingState(QObject* parent = nullptr);

    // Start-up has yet to unlock the master key and bring the accounts back:
    // the lock screen stands in for the main window's screens and the
    // settings, where a sign-in could be given that nothing could keep yet.
    [[nodiscard]] bool isStartingUp() const { return m_isStartingUp; }
    void setIsStartingUp(bool value);
    // Start-up is unlocking the master key: the lock screen shows.
    [[nodiscard]] bool isUnlocking() const { return m_isUnlocking; }
    void setIsUnlocking(bool value);
    // Why the last unlock or first-launch key set-up failed; null when none.
    [[nodiscard]] std::exception_ptr unlockError() const { return m_unlockError; }
    void setUnlockError(std::exception_ptr value);
    // Presses of the lock screen's "Try Again". Kept here rather than on the
    // screen, which a retry replaces for a moment: the count must survive
    // that for "Reset App" to appear after three failed retries.
    [[nodiscard]] int unlockRetryCount() const { return m_unlockRetryCount; }
    void setUnlockRetryCount(int value);
    // The account whose sign-in must be renewed, and why. Set without a
    // reason, the sign-in has ended.
    [[nodiscard]] const std::optional<EmailAccount>& pendingReauthAccount() const { return m_pendingReauthAccount; }
    [[nodiscard]] ReauthReason pendingReauthReason() const { return m_pendingReauthReason; }
    void setPendingReauthAccount(const std::optional<EmailAccount>& value);
    void setPendingReauth(const EmailAccount& account, ReauthReason reason);
    // The accounts whose sign-in was refused and that have not worked since:
    // the status bar names them, and the prompt is raised once for each.
    [[nodiscard]] const QSet<QUuid>& accountsNeedingSignIn() const { return m_accountsNeedingSignIn; }
    void setAccountsNeedingSignIn(const QSet<QUuid>& value);
    // True when the account was not marked yet.
    bool markNeedsSignIn(const QUuid& accountId);
    void clearNeedsSignIn(const QUuid& accountId);
    // The accounts whose last sync failed for another reason than a refused
    // sign-in or a lost network, until a sync of them works: the status bar
    // names them.
    [[nodiscard]] const QSet<QUuid>& accountsFailingSync() const { return m_accountsFailingSync; }
    void setAccountsFailingSync(const QSet<QUuid>& value);
    void markSyncFailed(const QUuid& accountId);
    void clearSyncFailed(const QUuid& accountId);
    // By account, the category write-backs the store holds as failing often
    // in a row, for the status bar; an account with none has no entry.
    [[nodiscard]] const QHash<QUuid, QList<FailingCategoryWrite>>& failingWrites() const { return m_failingWrites; }
    void setFailingWrites(const QHash<QUuid, QList<FailingCategoryWrite>>& value);
    // Sets the account's entry, or removes it for none.
    void setFailingWritesOf(const QUuid& accountId, const QList<FailingCategoryWrite>& writes);
    // What kept the model from categorising in the last sync that asked it,
    // for the status bar; none once a sync has it answer for every message.
    [[nodiscard]] const std::optional<QString>& modelProblem() const { return m_modelProblem; }
    void setModelProblem(const std::optional<QString>& value);
    // How many messages of the connected accounts the syncs, manual and
    // background, listed but could not download, and will not ask for again
    // until they change.
    [[nodiscard]] int undownloadableEmailCount() const { return m_undownloadableEmailCount; }
    void setUndownloadableEmailCount(int value);
    // "1 email could not be downloaded"; none when there is none.
    [[nodiscard]] std::optional<QString> undownloadableEmailsText() const;
    [[nodiscard]] const std::optional<PersistenceWarning>& pendingPersistenceWarning() const
    {
        return m_pendingPersistenceWarning;
    }
    void setPendingPersistenceWarning(const std::optional<PersistenceWarning>& value);

    // The store could not be loaded: the recovery screen shows. Every
    // assignment is announced, since two failures cannot be compared.
    [[nodiscard]] const std::optional<DatabaseCorruption>& databaseCorruption() const { return m_databaseCorruption; }
    void setDatabaseCorruption(const std::optional<DatabaseCorruption>& value);
    // The settings document could not be read at start: what became of it,
    // for the user to read once.
    [[nodiscard]] const std::optional<QString>& settingsWarning() const { return m_settingsWarning; }
    void setSettingsWarning(const std::optional<QString>& value);
    // A restore went through but did not take everything from the backup as
    // it was: what it changed, for the user to read once.
    [[nodiscard]] const std::optional<QString>& restoreNotice() const { return m_restoreNotice; }
    void setRestoreNotice(const std::optional<QString>& value);

    // Messages queued for background re-categorisation.
    [[nodiscard]] const QSet<EmailKey>& emailsBeingReassessed() const { return m_emailsBeingReassessed; }
    void setEmailsBeingReassessed(const QSet<EmailKey>& value);
    [[nodiscard]] const std::optional<ReassessmentProgress>& reassessmentProgress() const
    {
        return m_reassessmentProgress;
    }
    void setReassessmentProgress(const std::optional<ReassessmentProgress>& value);
    [[nodiscard]] const QString& reassessmentMessage() const { return m_reassessmentMessage; }
    void setReassessmentMessage(const QString& value);

    // The running background phase; empty when idle.
    [[nodiscard]] const QString& backgroundSyncStatus() const { return m_backgroundSyncStatus; }
    void setBackgroundSyncStatus(const QString& value);
    // When the last incremental background sync ended.
    [[nodiscard]] const std::optional<QDateTime>& lastBackgroundSync() const { return m_lastBackgroundSync; }
    void setLastBackgroundSync(const std::optional<QDateTime>& value);
    [[nodiscard]] const std::optional<BackgroundSyncProgress>& backgroundSyncProgress() const
    {
        return m_backgroundSyncProgress;
    }
    void setBackgroundSyncProgress(const std::optional<BackgroundSyncProgress>& value);
    [[nodiscard]] const std::optional<SyncSkipInfo>& lastSyncSkipInfo() const { return m_lastSyncSkipInfo; }
    void setLastSyncSkipInfo(const std::optional<SyncSkipInfo>& value);
    // Why the automatic import of older mail waits: the reason the last
    // background pass left every account out, so that it did not import
    // either, while an account still had history to import. None once an
    // import step runs.
    [[nodiscard]] const std::optional<SkipReason>& importHeldBy() const { return m_importHeldBy; }
    void setImportHeldBy(const std::optional<SkipReason>& value);

    // Interrupted bulk operations offered for resumption.
    [[nodiscard]] const QList<BulkOperation>& pendingBulkOperations() const { return m_pendingBulkOperations; }
    void setPendingBulkOperations(const QList<BulkOperation>& value);
    [[nodiscard]] const std::optional<BulkOperation>& activeBulkOperation() const { return m_activeBulkOperation; }
    void setActiveBulkOperation(const std::optional<BulkOperation>& value);

    // The runs under way that write, which a restore stops and waits for.
    [[nodiscard]] WritingRuns& writingRuns() { return m_writingRuns; }

Q_SIGNALS:
    void isStartingUpChanged();
    void isUnlockingChanged();
    void unlockRetryCountChanged();
    void unlockErrorChanged();
    void pendingReauthAccountChanged();
    void accountsNeedingSignInChanged();
    void accountsFailingSyncChanged();
    void failingWritesChanged();
    void modelProblemChanged();
    void undownloadableEmailCountChanged();
    void pendingPersistenceWarningChanged();
    void databaseCorruptionChanged();
    void settingsWarningChanged();
    void restoreNoticeChanged();
    void emailsBeingReassessedChanged();
    void reassessmentProgressChanged();
    void reassessmentMessageChanged();
    void backgroundSyncStatusChanged();
    void lastBackgroundSyncChanged();
    void backgroundSyncProgressChanged();
    void lastSyncSkipInfoChanged();
    void importHeldByChanged();
    void pendingBulkOperationsChanged();
    void activeBulkOperationChanged();

private:
    bool m_isStartingUp = false;
    bool m_isUnlocking = false;
    int m_unlockRetryCount = 0;
    std::exception_ptr m_unlockError;
    std::optional<EmailAccount> m_pendingReauthAccount;
    ReauthReason m_pendingReauthReason = ReauthReason::signInEnded;
    QSet<QUuid> m_accountsNeedingSignIn;
    QSet<QUuid> m_accountsFailingSync;
    QHash<QUuid, QList<FailingCategoryWrite>> m_failingWrites;
    std::optional<QString> m_modelProblem;
    int m_undownloadableEmailCount = 0;
    std::optional<PersistenceWarning> m_pendingPersistenceWarning;
    std::optional<DatabaseCorruption> m_databaseCorruption;
    std::optional<QString> m_settingsWarning;
    std::optional<QString> m_restoreNotice;
    QSet<EmailKey> m_emailsBeingReassessed;
    std::optional<ReassessmentProgress> m_reassessmentProgress;
    QString m_reassessmentMessage;
    QString m_backgroundSyncStatus;
    std::optional<QDateTime> m_lastBackgroundSync;
    std::optional<BackgroundSyncProgress> m_backgroundSyncProgress;
    std::optional<SyncSkipInfo> m_lastSyncSkipInfo;
    std::optional<SkipReason> m_importHeldBy;
    QList<BulkOperation> m_pendingBulkOperations;
    std::optional<BulkOperation> m_activeBulkOperation;
    WritingRuns m_writingRuns;
};

} // namespace qm
