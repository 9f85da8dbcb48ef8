#include "backup/FakeBackupRestorer.h"

#include "services/backup/BackupManifestFile.h"
#include "services/store/DatabaseService.h"
#include "services/store/StoreFile.h"

#include <QFile>

#include <QCoro/QCoroFuture>

namespace qm::test {

QCoro::Task<QList<BackupMetadata>> FakeBackupRestorer::loadManifest()
{
    BackupManifestFile manifest(m_manifestPath);
    QList<BackupMetadata> backups = co_await manifest.loadManifest();
    co_return backups;
}

QCoro::Task<void> FakeBackupRestorer::restoreBackup(BackupMetadata backup, bool createCheckpoint, bool restartApp)
{
    m_calls.append({backup.filename, createCheckpoint, restartApp});
    if (m_failure)
        throw *m_failure;
    const QString storePath = m_database.storePath();
    m_database.reloadPersistentContainer();
    for (const QString& path : QStringList{storePath} + StoreFile::companionPaths(storePath))
        QFile::remove(path);
    if (!QFile::copy(m_archivedStore, storePath))
        throw Error(QStringLiteral("FakeBackupRestorer"), 1, QStringLiteral("No archived store to restore"));
    co_return;
}

void FakeBackupRestorer::holdLeftoverRemoval()
{
    m_leftoverRemovalHold.emplace();
    m_leftoverRemovalHold->reportStarted();
}

void FakeBackupRestorer::releaseLeftoverRemoval()
{
    m_leftoverRemovalHold->reportFinished();
}

QCoro::Task<void> FakeBackupRestorer::removeLeftoverWorkingFolders()
{
    if (m_leftoverRemovalHold) {
        QFuture<void> released = m_leftoverRemovalHold->future();
        co_await released;
    }
    ++m_leftoverRemovalsEnded;
}

} // namespace qm::test
