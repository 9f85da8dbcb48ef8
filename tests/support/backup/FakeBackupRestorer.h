#pragma once

#include "core/Error.h"
#include "services/backup/BackupRestoring.h"

#include <QFutureInterface>
#include <QList>
#include <QString>

#include <optional>

namespace qm {
class DatabaseService;
}

namespace qm::test {

// A backup service for store recovery under test: a restore closes the store
// and puts a prepared store file in place of the store's files, or fails with
// a set error before touching anything. The backups it lists are those of a
// manifest file, read as the program reads one; none without a file.
class FakeBackupRestorer : public BackupRestoring
{
public:
    struct Call
    {
        QString filename;
        bool createCheckpoint = false;
        bool restartApp = false;
    };

    explicit FakeBackupRestorer(DatabaseService& database)
        : m_database(database)
    {
    }

    // The closed store file a restore copies into place.
    void setArchivedStore(const QString& path) { m_archivedStore = path; }
    void failWith(Error error) { m_failure = std::move(error); }
    void setManifestFile(const QString& path) { m_manifestPath = path; }

    [[nodiscard]] const QList<Call>& calls() const { return m_calls; }

    [[nodiscard]] QCoro::Task<QList<BackupMetadata>> loadManifest() override;
    [[nodiscard]] QCoro::Task<void> restoreBackup(BackupMetadata backup, bool createCheckpoint,
                                                  bool restartApp) override;
    // Removals of leftover working folders end only once released.
    void holdLeftoverRemoval();
    void releaseLeftoverRemoval();
    [[nodiscard]] bool leftoverRemovalEnded() const { return m_leftoverRemovalsEnded > 0; }

    // The backup folder of these tests holds no working folders: a removal
    // finds nothing, unless it is held.
    [[nodiscard]] QCoro::Task<void> removeLeftoverWorkingFolders() override;

private:
    DatabaseService& m_database;
    QString m_archivedStore;
    QString m_manifestPath;
    std::optional<Error> m_failure;
    QList<Call> m_calls;
    std::optional<QFutureInterface<void>> m_leftoverRemovalHold;
    int m_leftoverRemovalsEnded = 0;
};

} // namespace qm::test
