#include "state/ProcessingState.h"

#include "core/CountText.h"
#include "state/AssignIfChanged.h"

namespace qm {

using namespace Qt::StringLiterals;

ProcessingState::ProcessingState(QObject* parent)
    : QObject(parent)
{
}

void ProcessingState::setIsStartingUp(bool value)
{
    if (assignIfChanged(m_isStartingUp, value))
        Q_EMIT isStartingUpChanged();
}

void ProcessingState::setIsUnlocking(bool value)
{
    if (assignIfChanged(m_isUnlocking, value))
        Q_EMIT isUnlockingChanged();
}

void ProcessingState::setUnlockRetryCount(int value)
{
    if (assignIfChanged(m_unlockRetryCount, value))
        Q_EMIT unlockRetryCountChanged();
}

void ProcessingState::setUnlockError(std::exception_ptr value)
{
    if (assignIfChanged(m_unlockError, std::move(value)))
        Q_EMIT unlockErrorChanged();
}

void ProcessingState::setPendingReauthAccount(const std::optional<EmailAccount>& value)
{
    const bool accountChanged = assignIfChanged(m_pendingReauthAccount, value);
    if (assignIfChanged(m_pendingReauthReason, ReauthReason::signInEnded) || accountChanged)
        Q_EMIT pendingReauthAccountChanged();
}

void ProcessingState::setPendingReauth(const EmailAccount& account, ReauthReason reason)
{
    const bool accountChanged = assignIfChanged(m_pendingReauthAccount, std::optional(account));
    if (assignIfChanged(m_pendingReauthReason, reason) || accountChanged)
        Q_EMIT pendingReauthAccountChanged();
}

void ProcessingState::setAccountsNeedingSignIn(const QSet<QUuid>& value)
{
    if (assignIfChanged(m_accountsNeedingSignIn, value))
        Q_EMIT accountsNeedingSignInChanged();
}

bool ProcessingState::markNeedsSignIn(const QUuid& accountId)
{
    if (m_accountsNeedingSignIn.contains(accountId))
        return false;
    QSet<QUuid> marked = m_accountsNeedingSignIn;
    marked.insert(accountId);
    setAccountsNeedingSignIn(marked);
    return true;
}

void ProcessingState::clearNeedsSignIn(const QUuid& accountId)
{
    QSet<QUuid> marked = m_accountsNeedingSignIn;
    marked.remove(accountId);
    setAccountsNeedingSignIn(marked);
}

void ProcessingState::setAccountsFailingSync(const QSet<QUuid>& value)
{
    if (assignIfChanged(m_accountsFailingSync, value))
        Q_EMIT accountsFailingSyncChanged();
}

void ProcessingState::markSyncFailed(const QUuid& accountId)
{
    QSet<QUuid> marked = m_accountsFailingSync;
    marked.insert(accountId);
    setAccountsFailingSync(marked);
}

void ProcessingState::clearSyncFailed(const QUuid& accountId)
{
    QSet<QUuid> marked = m_accountsFailingSync;
    marked.remove(accountId);
    setAccountsFailingSync(marked);
}

void ProcessingState::setFailingWrites(const QHash<QUuid, QList<FailingCategoryWrite>>& value)
{
    if (assignIfChanged(m_failingWrites, value))
        Q_EMIT failingWritesChanged();
}

void ProcessingState::setFailingWritesOf(const QUuid& accountId, const QList<FailingCategoryWrite>& writes)
{
    QHash<QUuid, QList<FailingCategoryWrite>> failing = m_failingWrites;
    if (writes.isEmpty())
        failing.remove(accountId);
    else
        failing.insert(accountId, writes);
    setFailingWrites(failing);
}

void ProcessingState::setModelProblem(const std::optional<QString>& value)
{
    if (assignIfChanged(m_modelProblem, value))
        Q_EMIT modelProblemChanged();
}

void ProcessingState::setUndownloadableEmailCount(int value)
{
    if (assignIfChanged(m_undownloadableEmailCount, value))
        Q_EMIT undownloadableEmailCountChanged();
}

std::optional<QString> ProcessingState::undownloadableEmailsText() const
{
    if (m_undownloadableEmailCount < 1)
        return std::nullopt;
    return countText(m_undownloadableEmailCount, u"email", u"emails") + u" could not be downloaded"_s;
}

void ProcessingState::setPendingPersistenceWarning(const std::optional<PersistenceWarning>& value)
{
    if (assignIfChanged(m_pendingPersistenceWarning, value))
        Q_EMIT pendingPersistenceWarningChanged();
}

void ProcessingState::setDatabaseCorruption(const std::optional<DatabaseCorruption>& value)
{
    if (!m_databaseCorruption && !value)
        return;
    m_databaseCorruption = value;
    Q_EMIT databaseCorruptionChanged();
}

void ProcessingState::setSettingsWarning(const std::optional<QString>& value)
{
    if (assignIfChanged(m_settingsWarning, value))
        Q_EMIT settingsWarningChanged();
}

void ProcessingState::setRestoreNotice(const std::optional<QString>& value)
{
    if (assignIfChanged(m_restoreNotice, value))
        Q_EMIT restoreNoticeChanged();
}

void ProcessingState::setEmailsBeingReassessed(const QSet<EmailKey>& value)
{
    if (assignIfChanged(m_emailsBeingReassessed, value))
        Q_EMIT emailsBeingReassessedChanged();
}

void ProcessingState::setReassessmentProgress(const std::optional<ReassessmentProgress>& value)
{
    if (assignIfChanged(m_reassessmentProgress, value))
        Q_EMIT reassessmentProgressChanged();
}

void ProcessingState::setReassessmentMessage(const QString& value)
{
    if (assignIfChanged(m_reassessmentMessage, value))
        Q_EMIT reassessmentMessageChanged();
}

void ProcessingState::setBackgroundSyncStatus(const QString& value)
{
    if (assignIfChanged(m_backgroundSyncStatus, value))
        Q_EMIT backgroundSyncStatusChanged();
}

void ProcessingState::setLastBackgroundSync(const std::optional<QDateTime>& value)
{
    if (assignIfChanged(m_lastBackgroundSync, value))
        Q_EMIT lastBackgroundSyncChanged();
}

void ProcessingState::setBackgroundSyncProgress(const std::optional<BackgroundSyncProgress>& value)
{
    if (assignIfChanged(m_backgroundSyncProgress, value))
        Q_EMIT backgroundSyncProgressChanged();
}

void ProcessingState::setLastSyncSkipInfo(const std::optional<SyncSkipInfo>& value)
{
    if (assignIfChanged(m_lastSyncSkipInfo, value))
        Q_EMIT lastSyncSkipInfoChanged();
}

void ProcessingState::setImportHeldBy(const std::optional<SkipReason>& value)
{
    if (assignIfChanged(m_importHeldBy, value))
        Q_EMIT importHeldByChanged();
}

void ProcessingState::setPendingBulkOperations(const QList<BulkOperation>& value)
{
    if (assignIfChanged(m_pendingBulkOperations, value))
        Q_EMIT pendingBulkOperationsChanged();
}

void ProcessingState::setActiveBulkOperation(const std::optional<BulkOperation>& value)
{
    if (assignIfChanged(m_activeBulkOperation, value))
        Q_EMIT activeBulkOperationChanged();
}

} // namespace qm
